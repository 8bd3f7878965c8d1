// The rebuild beside its floors, on the benchmark text's container, every
// buffer a warm large buffer as in the program:
//
//   gather_floor  the rebuild's pool loads alone (GatherFloor at the shipped
//                 prefetch distance): the random-access limit;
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
#include <numeric>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bench_text.h"
#include "decompressor/rebuild.h"
#include "rebuild_loops.h"
#include "rebuild_room.h"

namespace tesserine_bench {
namespace {

enum Candidate : std::size_t { kGatherFloor, kSequentialCopy, kRebuild, kCandidates };
constexpr std::array<const char*, kCandidates> kCandidateNames = {"gather_floor", "copy",
                                                                  "rebuild"};

// The gather floor's sum the plain way, one triad after the other, to
// check the floor against.
std::uint64_t PlainGatherSum(const RebuildPayload& payload) {
  const unsigned char* const pool = payload.pool_buffer.data();
  const unsigned char* const triads = pool + payload.fields.pool_length;
  const auto order = static_cast<std::size_t>(payload.fields.order);
  std::uint64_t sum = 0;
  for (std::int64_t i = 0; i < TriadsOf(payload); ++i)
    sum += LoadWord64(pool + std::size_t{tesserine::LoadTriad(triads + 3 * i)} * order);
  return sum;
}

// The buffers every candidate writes, apart from one another, so that each
// result is checked on its own.
class FloorRoom {
 public:
  explicit FloorRoom(const RebuildPayload& payload)
      : payload_(payload),
        copy_from_(TextLength(payload)),
        copy_to_(TextLength(payload)),
        rebuild_text_(TextLength(payload) + kRebuildSlack) {
    std::memcpy(copy_from_.data(), SharedText().bytes.data(), copy_from_.size());
    expected_sum_ = PlainGatherSum(payload);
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
    CheckRebuiltText(rebuild_text_.data(), "RebuildText");
  }

 private:
  void Run(Candidate candidate) {
    switch (candidate) {
      case kGatherFloor:
        gather_sum_ = GatherFloor<tesserine::kPrefetchPasses>(payload_);
        benchmark::DoNotOptimize(gather_sum_);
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
  WarmBuffer copy_from_;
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
      1e9 * seconds / rounds / static_cast<double>(TriadsOf(payload));
  state.counters[name + "_GBps"] =
      static_cast<double>(TextLength(payload)) * rounds / seconds / 1e9;
}

void ReportRun(benchmark::State& state, const RebuildPayload& payload, std::int64_t faults) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(TextLength(payload)));
  state.counters["minor_faults"] = static_cast<double>(faults);
  state.counters["huge_MiB"] = static_cast<double>(AnonHugePageBytes()) / (1 << 20);
  state.SetLabel(PoolLabel(payload.fields.pool_length));
}

double SumOf(const std::vector<double>& seconds) {
  return std::accumulate(seconds.begin(), seconds.end(), 0.0);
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
