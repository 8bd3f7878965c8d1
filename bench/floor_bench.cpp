// The rebuild beside its floors, on the benchmark text's container, every
// buffer a warm large buffer as in the program:
//
//   gather_floor  the rebuild's pool loads alone (GatherFloorSum at the
//                 shipped prefetch distance): the random-access limit;
//   copy          memcpy of N bytes: the bandwidth limit;
//   rebuild       RebuildText as shipped.
//
// BM_RebuildFloors times the three one after the other each round, the
// first of them moved on by one every round, so that none always runs
// after the same other. Its time column and bytes_per_second are the
// rebuild's; the counters give every candidate's mean time (_ms), time per
// triad (_ns_triad) and speed (_GBps, text bytes), and the ratios of the
// times: rebuild_vs_floor, rebuild_vs_copy. minor_faults counts the page
// faults of all the timed rounds, huge_MiB the process's memory on huge
// pages. bench/measure.sh -b reads its CSV (gather_floor_ms, copy_ms,
// rebuild_ms and the label). A rebuild that read the pool slice by slice
// was measured here too and dropped: doc/bench/partitioned_rebuild.md.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_support.h"
#include "decompressor/rebuild.h"
#include "rebuild_loops.h"
#include "rebuild_room.h"

namespace tesserine_bench {
namespace {

enum Candidate : std::size_t { kGatherFloor, kSequentialCopy, kRebuild, kCandidates };
constexpr std::array<const char*, kCandidates> kCandidateNames = {"gather_floor", "copy",
                                                                  "rebuild"};

// The buffers every candidate writes, apart from one another, so that each
// result is checked on its own. The copy reads the shared text.
class FloorRoom {
 public:
  explicit FloorRoom(const RebuildPayload& payload)
      : payload_(payload),
        copy_from_(SharedInputs().text),
        copy_to_(payload.view.text_size),
        rebuild_text_(payload.view.text_size + kRebuildSlack) {
    expected_sum_ = PlainGatherSum(payload.view);
    // A first round, untimed.
    for (std::size_t c = 0; c < kCandidates; ++c) Time(static_cast<Candidate>(c));
  }

  double Time(Candidate candidate) {
    const BenchClock::time_point start = BenchClock::now();
    Run(candidate);
    benchmark::ClobberMemory();
    return SecondsBetween(start, BenchClock::now());
  }

  void CheckResults() const {
    if (gather_sum_ != expected_sum_) StopBench("the gather floor summed other entries");
    if (std::memcmp(copy_to_.data(), copy_from_.data(), copy_to_.size()) != 0)
      StopBench("memcpy left its destination unlike its source");
    CheckRestoredText(rebuild_text_.data(), payload_.view.text_size, "RebuildText");
  }

 private:
  void Run(Candidate candidate) {
    switch (candidate) {
      case kGatherFloor:
        gather_sum_ = GatherFloorSum(payload_.view);  // checked after the timing
        return;
      case kSequentialCopy:
        std::memcpy(copy_to_.data(), copy_from_.data(), copy_to_.size());
        return;
      default:  // kRebuild
        if (!tesserine::Succeeded(tesserine::RebuildText(
                payload_.fields, payload_.pool_buffer.data(), payload_.pool_buffer.size(),
                rebuild_text_.data(), rebuild_text_.size())))
          StopBench("RebuildText refused the container");
        return;
    }
  }

  const RebuildPayload& payload_;
  const WarmBuffer& copy_from_;
  WarmBuffer copy_to_;
  WarmBuffer rebuild_text_;
  std::uint64_t expected_sum_ = 0;
  std::uint64_t gather_sum_ = 0;
};

// Mean time, time per triad and speed of a candidate that took `seconds`
// over all the rounds.
void ReportCandidate(benchmark::State& state, const std::string& name, double seconds,
                     const RebuildPayload& payload) {
  const double rounds = static_cast<double>(state.iterations());
  state.counters[name + "_ms"] = 1e3 * seconds / rounds;
  state.counters[name + "_ns_triad"] =
      1e9 * seconds / rounds / static_cast<double>(payload.view.count);
  state.counters[name + "_GBps"] =
      static_cast<double>(payload.view.text_size) * rounds / seconds / 1e9;
}

void ReportRun(benchmark::State& state, const RebuildPayload& payload, std::int64_t faults) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(payload.view.text_size));
  state.counters["minor_faults"] = static_cast<double>(faults);
  state.counters["huge_MiB"] = static_cast<double>(AnonHugePageBytes()) / (1 << 20);
  state.SetLabel(PoolLabel(PoolBytes(payload.view)));
}

void BM_RebuildFloors(benchmark::State& state) {
  const RebuildPayload* payload = PayloadOrSkip(state);
  if (payload == nullptr) return;
  FloorRoom room(*payload);
  const std::int64_t faults_before = MinorPageFaults();
  const std::vector<std::vector<double>> seconds =
      TimeInRotation(state, kCandidates, kRebuild,
                     [&room](std::size_t c) { return room.Time(static_cast<Candidate>(c)); });
  const std::int64_t faults = MinorPageFaults() - faults_before;
  room.CheckResults();

  std::array<double, kCandidates> totals{};
  for (std::size_t c = 0; c < kCandidates; ++c) {
    totals[c] = SumOf(seconds[c]);
    ReportCandidate(state, kCandidateNames[c], totals[c], *payload);
  }
  state.counters["rebuild_vs_floor"] = totals[kRebuild] / totals[kGatherFloor];
  state.counters["rebuild_vs_copy"] = totals[kRebuild] / totals[kSequentialCopy];
  ReportRun(state, *payload, faults);
}

}  // namespace

BENCHMARK(BM_RebuildFloors)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
