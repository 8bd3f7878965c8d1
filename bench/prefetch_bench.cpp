// The prefetch distance of the rebuild's loop, measured: the shipped loop
// (decompressor/wide_copy.h) and the gather floor (rebuild_loops.h) at
// distances of 6 to 64 passes, and RebuildText itself, timed one after the
// other each round on the benchmark text's container, the first of them
// moved on by one every round. The time column is RebuildText's; copy_dD_ms and
// gather_dD_ms are the loops' mean times at D passes, and fastest_copy_d
// the distance whose copy was fastest in this run.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "bench_inputs.h"
#include "bench_support.h"
#include "decompressor/rebuild.h"
#include "rebuild_loops.h"
#include "rebuild_room.h"

namespace tesserine_bench {
namespace {

constexpr std::array<std::int64_t, 7> kDistances = {6, 12, 18, 24, 32, 48, 64};
constexpr std::size_t kLoops = 2 * kDistances.size() + 1;  // copies, gathers, RebuildText

using CopyLoop = bool (*)(const PayloadView&, unsigned char*);
using GatherLoop = std::uint64_t (*)(const PayloadView&);

template <std::size_t... I>
constexpr std::array<CopyLoop, sizeof...(I)> CopyLoops(std::index_sequence<I...>) {
  return {&RebuildAhead<kDistances[I]>...};
}
template <std::size_t... I>
constexpr std::array<GatherLoop, sizeof...(I)> GatherLoops(std::index_sequence<I...>) {
  return {&GatherFloorSumAt<kDistances[I]>...};
}

constexpr auto kCopyLoops = CopyLoops(std::make_index_sequence<kDistances.size()>());
constexpr auto kGatherLoops = GatherLoops(std::make_index_sequence<kDistances.size()>());

// Loop `loop` of the round: the copies first, then the gathers, then
// RebuildText. Returns its time.
double TimeLoop(std::size_t loop, const RebuildPayload& payload, WarmBuffer* text) {
  const BenchClock::time_point start = BenchClock::now();
  if (loop < kDistances.size()) {
    if (!kCopyLoops[loop](payload.view, text->data()))
      StopBench("the rebuild loop found a damaged triad");
  } else if (loop < 2 * kDistances.size()) {
    benchmark::DoNotOptimize(kGatherLoops[loop - kDistances.size()](payload.view));
  } else if (!tesserine::Succeeded(
                 tesserine::RebuildText(payload.fields, payload.pool_buffer.data(),
                                        payload.pool_buffer.size(), text->data(), text->size()))) {
    StopBench("RebuildText refused the container");
  }
  benchmark::ClobberMemory();
  return SecondsBetween(start, BenchClock::now());
}

void BM_PrefetchDistance(benchmark::State& state) {
  const RebuildPayload* const shared = PayloadOrSkip(state);
  if (shared == nullptr) return;
  const RebuildPayload& payload = *shared;
  const std::size_t text_size = payload.view.text_size;
  WarmBuffer text(text_size + kRebuildSlack);
  // A first round, untimed, each rebuild checked on a text cleared before it.
  for (std::size_t loop = 0; loop < kLoops; ++loop) {
    std::memset(text.data(), 0, text.size());
    TimeLoop(loop, payload, &text);
    if (loop < kDistances.size() || loop == kLoops - 1)
      CheckRestoredText(text.data(), text_size, "a rebuild loop");
  }

  std::array<double, kLoops> totals{};
  std::size_t first = 0;
  for (auto _ : state) {
    for (std::size_t n = 0; n < kLoops; ++n) {
      const std::size_t loop = (first + n) % kLoops;
      const double seconds = TimeLoop(loop, payload, &text);
      totals[loop] += seconds;
      if (loop == kLoops - 1) state.SetIterationTime(seconds);
    }
    first = (first + 1) % kLoops;
  }
  CheckRestoredText(text.data(), text_size, "a rebuild loop");

  const double rounds = static_cast<double>(state.iterations());
  std::size_t fastest = 0;
  for (std::size_t d = 0; d < kDistances.size(); ++d) {
    const std::string distance = std::to_string(kDistances[d]);
    state.counters["copy_d" + distance + "_ms"] = 1e3 * totals[d] / rounds;
    state.counters["gather_d" + distance + "_ms"] = 1e3 * totals[kDistances.size() + d] / rounds;
    if (totals[d] < totals[fastest]) fastest = d;
  }
  state.counters["fastest_copy_d"] = static_cast<double>(kDistances[fastest]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text_size));
  state.SetLabel(PoolLabel(PoolBytes(payload.view)));
}

}  // namespace

BENCHMARK(BM_PrefetchDistance)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
