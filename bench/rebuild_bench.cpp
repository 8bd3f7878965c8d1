// The rebuild loop against a plain memory copy of the same length.
//
// The container is made from the benchmark text with CompressInMemory and
// its payload laid out in a pool buffer as the program's reader lays it out.
// Each round times RebuildText and a memcpy of N bytes between two other
// buffers of N bytes, one after the other, the order swapped every round.
// The time column and bytes_per_second are the rebuild's; memcpy_bytes_per_s
// is the copy's, and rebuild_vs_memcpy the rebuild's speed as a fraction of
// the copy's (1 would be as fast as memcpy).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bench_text.h"
#include "compressor/compress_in_memory.h"
#include "compressor/container_writer.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"

namespace tesserine_bench {
namespace {

struct RebuildRoom {
  tesserine::ContainerFields fields;
  std::vector<unsigned char> pool_buffer;  // PoolBufferNeed(fields) bytes, payload first
  std::vector<unsigned char> text;         // N bytes, the rebuild's output
  std::vector<unsigned char> copy_from;    // N bytes each for the memcpy
  std::vector<unsigned char> copy_to;
};

// Compresses the benchmark text in memory and lays out the payload; an
// empty message on success, else why the container could not be made.
std::string PrepareRebuild(RebuildRoom* room) {
  const BenchText& text = SharedText();
  std::vector<unsigned char> container(
      static_cast<std::size_t>(tesserine::LargestContainerLength(text.length)));
  std::int64_t container_length = 0;
  const tesserine::Failure made =
      tesserine::CompressInMemory(text.bytes.data(), text.length, container.data(),
                                  static_cast<std::int64_t>(container.size()), &container_length);
  if (made.status == tesserine::Status::kTooManyBlocks)
    return "the text has more distinct blocks than a triad can address";
  if (!tesserine::Succeeded(made)) return "CompressInMemory failed";

  room->fields = tesserine::DecodeContainerFields(container.data() + tesserine::kHeaderLength);
  room->pool_buffer.assign(static_cast<std::size_t>(tesserine::PoolBufferNeed(room->fields)), 0);
  std::memcpy(room->pool_buffer.data(), container.data() + tesserine::kPoolOffset,
              static_cast<std::size_t>(tesserine::PayloadLength(room->fields)));
  const auto n = static_cast<std::size_t>(text.length);
  room->text.assign(n, 0);
  room->copy_from.assign(text.bytes.begin(), text.bytes.begin() + text.length);
  room->copy_to.assign(n, 0);
  return {};
}

double TimeRebuild(RebuildRoom* room) {
  const BenchClock::time_point start = BenchClock::now();
  const tesserine::Failure step =
      tesserine::RebuildText(room->fields, room->pool_buffer.data(), room->pool_buffer.size(),
                             room->text.data(), room->text.size());
  const double seconds = SecondsBetween(start, BenchClock::now());
  if (!tesserine::Succeeded(step)) StopBench("RebuildText refused the container");
  benchmark::ClobberMemory();
  return seconds;
}

double TimeMemcpy(RebuildRoom* room) {
  const BenchClock::time_point start = BenchClock::now();
  std::memcpy(room->copy_to.data(), room->copy_from.data(), room->copy_to.size());
  benchmark::ClobberMemory();
  return SecondsBetween(start, BenchClock::now());
}

void BM_RebuildText(benchmark::State& state) {
  RebuildRoom room;
  const std::string refused = PrepareRebuild(&room);
  if (!refused.empty()) {
    state.SkipWithError(refused.c_str());
    return;
  }
  double rebuild_total = 0;
  double memcpy_total = 0;
  bool rebuild_first = true;
  for (auto _ : state) {
    double rebuild_seconds = 0;
    if (rebuild_first) {
      rebuild_seconds = TimeRebuild(&room);
      memcpy_total += TimeMemcpy(&room);
    } else {
      memcpy_total += TimeMemcpy(&room);
      rebuild_seconds = TimeRebuild(&room);
    }
    rebuild_total += rebuild_seconds;
    state.SetIterationTime(rebuild_seconds);
    rebuild_first = !rebuild_first;
  }

  const BenchText& text = SharedText();
  if (std::memcmp(room.text.data(), text.bytes.data(), room.text.size()) != 0)
    StopBench("RebuildText restored another text than the one compressed");
  if (std::memcmp(room.copy_to.data(), room.copy_from.data(), room.copy_to.size()) != 0)
    StopBench("memcpy left its destination unlike its source");

  const auto n = static_cast<std::int64_t>(room.text.size());
  const double copied = static_cast<double>(n) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n);
  state.counters["memcpy_bytes_per_s"] = copied / memcpy_total;
  state.counters["rebuild_vs_memcpy"] = memcpy_total / rebuild_total;
  state.counters["pool_bytes"] = room.fields.pool_length;
  state.counters["triads"] = static_cast<double>(tesserine::TriadCount(room.fields));
  state.SetLabel(PoolLabel(room.fields.pool_length));
}

}  // namespace

BENCHMARK(BM_RebuildText)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
