// The rebuild loop against a plain memory copy of the same length.
//
// The container is the benchmark text's, made with CompressInMemory and its
// payload laid out in a pool buffer as the program's reader lays it out
// (rebuild_room.h); every buffer is a warm large buffer, as in the program.
// Each round times RebuildText and a memcpy of N bytes between two other
// buffers of N bytes, one after the other, the order swapped every round.
// The time column and bytes_per_second are the rebuild's; memcpy_bytes_per_s
// is the copy's, and rebuild_vs_memcpy the rebuild's speed as a fraction of
// the copy's (1 would be as fast as memcpy).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_support.h"
#include "bench_text.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "rebuild_room.h"

namespace tesserine_bench {
namespace {

struct RebuildRoom {
  explicit RebuildRoom(const RebuildPayload& from)
      : payload(from),
        text(TextLength(from)),
        copy_from(TextLength(from)),
        copy_to(TextLength(from)) {
    std::memcpy(copy_from.data(), SharedText().bytes.data(), copy_from.size());
  }

  const RebuildPayload& payload;
  WarmBuffer text;       // N bytes, the rebuild's output
  WarmBuffer copy_from;  // N bytes each for the memcpy
  WarmBuffer copy_to;
};

double TimeRebuild(RebuildRoom* room) {
  const BenchClock::time_point start = BenchClock::now();
  const RebuildPayload& payload = room->payload;
  const tesserine::Failure step =
      tesserine::RebuildText(payload.fields, payload.pool_buffer.data(), payload.pool_buffer.size(),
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
  const RebuildPayload* const shared = PayloadOrSkip(state);
  if (shared == nullptr) return;
  const RebuildPayload& payload = *shared;
  RebuildRoom room(payload);
  const PairedSeconds totals =
      TimeInTurn(state, [&] { return TimeRebuild(&room); }, [&] { return TimeMemcpy(&room); });
  const double rebuild_total = totals.measured;
  const double memcpy_total = totals.other;

  CheckRebuiltText(room.text.data(), "RebuildText");
  if (std::memcmp(room.copy_to.data(), room.copy_from.data(), room.copy_to.size()) != 0)
    StopBench("memcpy left its destination unlike its source");

  const auto n = static_cast<std::int64_t>(room.text.size());
  const double copied = static_cast<double>(n) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * n);
  state.counters["memcpy_bytes_per_s"] = copied / memcpy_total;
  state.counters["rebuild_vs_memcpy"] = memcpy_total / rebuild_total;
  state.counters["pool_bytes"] = payload.fields.pool_length;
  state.counters["triads"] = static_cast<double>(TriadsOf(payload));
  state.SetLabel(PoolLabel(payload.fields.pool_length));
}

}  // namespace

BENCHMARK(BM_RebuildText)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
