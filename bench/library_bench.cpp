// The C library's restore beside the rebuild it wraps, on the benchmark
// text's container.
//
// tesserine_decompress is handed the whole container (bench_inputs.h), as
// a program that holds one in memory hands it over. Each call checks the
// fields and rebuilds the text from the container where it lies, its last
// few blocks by exact copies since no slack follows the container.
// RebuildText runs on the payload laid out once for the whole run
// (rebuild_room.h), with the slack after it, as the program's reader lays
// it out: the difference
// between the two is the library's field checks, the exact copies at the
// end and the caller's container on ordinary pages.
//
// BM_LibraryDecompress times the two one after the other each round, the
// order swapped every round, each into a warm text buffer of exactly N
// bytes. The time column and bytes_per_second are tesserine_decompress's;
// library_MBps and rebuild_MBps are the two speeds in text bytes (10^6 a
// second), library_vs_rebuild the library's speed as a fraction of the
// rebuild's (1 would be as fast), library_faults the minor page faults of
// one call.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_inputs.h"
#include "bench_support.h"
#include "decompressor/rebuild.h"
#include "rebuild_room.h"
#include "tesserine.h"

namespace tesserine_bench {
namespace {

class LibraryRoom {
 public:
  LibraryRoom(const BenchInputs& inputs, const RebuildPayload& payload)
      : inputs_(inputs),
        payload_(payload),
        library_text_(payload.view.text_size),
        rebuild_text_(payload.view.text_size) {
    // A first round, untimed: the allocator's first large request and the
    // first calls' faults in the code stay out of the figures.
    TimeLibrary();
    TimeRebuild();
    library_faults_ = 0;
  }

  double TimeLibrary() {
    const std::int64_t faults_before = MinorPageFaults();
    std::size_t text_size = 0;
    const BenchClock::time_point start = BenchClock::now();
    const tesserine_result result =
        tesserine_decompress(inputs_.container.data(), inputs_.container_size,
                             library_text_.data(), library_text_.size(), &text_size);
    benchmark::ClobberMemory();
    const double seconds = SecondsBetween(start, BenchClock::now());
    library_faults_ += MinorPageFaults() - faults_before;
    if (result != TESSERINE_SUCCESS)
      StopBench(std::string("tesserine_decompress failed: ") + tesserine_result_message(result));
    if (text_size != library_text_.size())
      StopBench("tesserine_decompress gave another length than the text's");
    return seconds;
  }

  double TimeRebuild() {
    const BenchClock::time_point start = BenchClock::now();
    const tesserine::CodecResult step =
        tesserine::RebuildText(payload_.fields, payload_.pool_buffer.data(),
                               payload_.pool_buffer.size(), rebuild_text_.data(),
                               rebuild_text_.size());
    benchmark::ClobberMemory();
    const double seconds = SecondsBetween(start, BenchClock::now());
    if (!tesserine::Succeeded(step)) StopBench("RebuildText refused the container");
    return seconds;
  }

  // Both texts against the benchmark text, after the timed rounds.
  void CheckTexts() const {
    CheckRestoredText(library_text_.data(), library_text_.size(), "tesserine_decompress");
    CheckRestoredText(rebuild_text_.data(), rebuild_text_.size(), "RebuildText");
  }

  std::int64_t library_faults() const { return library_faults_; }

 private:
  const BenchInputs& inputs_;
  const RebuildPayload& payload_;
  WarmBuffer library_text_;  // N bytes each
  WarmBuffer rebuild_text_;
  std::int64_t library_faults_ = 0;
};

// Text bytes a second, in millions.
double MegabytesPerSecond(double bytes, double seconds) { return bytes / seconds / 1e6; }

void BM_LibraryDecompress(benchmark::State& state) {
  const RebuildPayload* const shared = PayloadOrSkip(state);
  if (shared == nullptr) return;
  const RebuildPayload& payload = *shared;
  LibraryRoom room(SharedInputs(), payload);
  const PairedSeconds totals = TimeInTurn(
      state, [&] { return room.TimeLibrary(); }, [&] { return room.TimeRebuild(); });
  const double library_total = totals.measured;
  const double rebuild_total = totals.other;
  room.CheckTexts();

  const auto n = static_cast<std::int64_t>(payload.view.text_size);
  const auto rounds = static_cast<std::int64_t>(state.iterations());
  const double restored = static_cast<double>(n) * static_cast<double>(rounds);
  state.SetBytesProcessed(rounds * n);
  state.counters["library_MBps"] = MegabytesPerSecond(restored, library_total);
  state.counters["rebuild_MBps"] = MegabytesPerSecond(restored, rebuild_total);
  state.counters["library_vs_rebuild"] = rebuild_total / library_total;
  state.counters["library_faults"] =
      static_cast<double>(room.library_faults()) / static_cast<double>(rounds);
  state.SetLabel(PoolLabel(PoolBytes(payload.view)));
}

}  // namespace

BENCHMARK(BM_LibraryDecompress)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
