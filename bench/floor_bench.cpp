// The rebuild beside its floors, on the benchmark text's container, every
// buffer a warm large buffer as in the program:
//
//   gather_floor  the rebuild's pool loads alone (GatherFloor at the shipped
//                 prefetch distance): the random-access limit;
//   copy          memcpy of N bytes: the bandwidth limit;
//   rebuild       RebuildText as shipped;
//   partitioned   the rebuild that reads the pool slice by slice
//                 (partitioned_rebuild.h).
//
// BM_RebuildFloors times the four one after the other each round, the
// first of them moved on by one every round, so that none always runs
// after the same other. Its time column and bytes_per_second are the
// rebuild's; the counters give every candidate's mean time (_ms), time per
// triad (_ns_triad) and speed (_GBps, text bytes), and the ratios of the
// times: rebuild_vs_floor, rebuild_vs_copy, partitioned_vs_rebuild.
// minor_faults counts the page faults of all the timed rounds, huge_MiB the
// process's memory on huge pages.
//
// BM_PartitionedRebuild/S alternates the rebuild and the partitioned
// rebuild with regions of 2^S entries, and times its four passes.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "bench_text.h"
#include "decompressor/rebuild.h"
#include "partitioned_rebuild.h"
#include "rebuild_loops.h"
#include "rebuild_room.h"

namespace tesserine_bench {
namespace {

// Regions of 2^16 entries: a 448 KiB slice at order 7, inside the 512 KiB
// L2 of the machine measured (BM_PartitionedRebuild tries the others).
constexpr int kDefaultRegionShift = 16;

enum Candidate { kGatherFloor, kSequentialCopy, kRebuild, kPartitioned, kCandidates };
constexpr std::array<const char*, kCandidates> kCandidateNames = {"gather_floor", "copy", "rebuild",
                                                                  "partitioned"};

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
  FloorRoom(const RebuildPayload& payload, int region_shift)
      : payload_(payload),
        copy_from_(TextLength(payload)),
        copy_to_(TextLength(payload)),
        rebuild_text_(TextLength(payload) + kRebuildSlack),
        partitioned_text_(TextLength(payload) + kRebuildSlack),
        partitioned_(payload.fields, region_shift) {
    std::memcpy(copy_from_.data(), SharedText().bytes.data(), copy_from_.size());
    expected_sum_ = PlainGatherSum(payload);
    // A first round, untimed.
    for (int c = 0; c < kCandidates; ++c) Time(static_cast<Candidate>(c));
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
    CheckRebuiltText(partitioned_text_.data(), "the partitioned rebuild");
  }

  const PassSeconds& pass_seconds() const { return pass_seconds_; }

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
      case kRebuild:
        if (!tesserine::Succeeded(tesserine::RebuildText(
                payload_.fields, payload_.pool_buffer.data(), payload_.pool_buffer.size(),
                rebuild_text_.data(), rebuild_text_.size())))
          StopBench("RebuildText refused the container");
        return;
      default:  // kPartitioned
        if (!partitioned_.Run(payload_.pool_buffer.data(), partitioned_text_.data(),
                              &pass_seconds_))
          StopBench("the partitioned rebuild found a damaged triad");
        return;
    }
  }

  const RebuildPayload& payload_;
  WarmBuffer copy_from_;
  WarmBuffer copy_to_;
  WarmBuffer rebuild_text_;
  WarmBuffer partitioned_text_;
  PartitionedRebuild partitioned_;
  PassSeconds pass_seconds_;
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

void BM_RebuildFloors(benchmark::State& state) {
  const RebuildPayload* payload = PayloadOrSkip(state);
  if (payload == nullptr) return;
  FloorRoom room(*payload, kDefaultRegionShift);
  std::array<double, kCandidates> totals{};
  int first = 0;
  const std::int64_t faults_before = MinorPageFaults();
  for (auto _ : state) {
    for (int c = 0; c < kCandidates; ++c) {
      const auto candidate = static_cast<Candidate>((first + c) % kCandidates);
      const double seconds = room.Time(candidate);
      totals[candidate] += seconds;
      if (candidate == kRebuild) state.SetIterationTime(seconds);
    }
    first = (first + 1) % kCandidates;
  }
  const std::int64_t faults = MinorPageFaults() - faults_before;
  room.CheckResults();

  for (int c = 0; c < kCandidates; ++c)
    ReportCandidate(state, kCandidateNames[c], totals[c], *payload);
  state.counters["rebuild_vs_floor"] = totals[kRebuild] / totals[kGatherFloor];
  state.counters["rebuild_vs_copy"] = totals[kRebuild] / totals[kSequentialCopy];
  state.counters["partitioned_vs_rebuild"] = totals[kPartitioned] / totals[kRebuild];
  ReportRun(state, *payload, faults);
}

void BM_PartitionedRebuild(benchmark::State& state) {
  const RebuildPayload* payload = PayloadOrSkip(state);
  if (payload == nullptr) return;
  FloorRoom room(*payload, static_cast<int>(state.range(0)));
  const PassSeconds warm_up = room.pass_seconds();
  const std::int64_t faults_before = MinorPageFaults();
  const PairedSeconds totals = TimeInTurn(
      state, [&] { return room.Time(kPartitioned); }, [&] { return room.Time(kRebuild); });
  const double partitioned_total = totals.measured;
  const double rebuild_total = totals.other;
  const std::int64_t faults = MinorPageFaults() - faults_before;
  room.CheckResults();

  const double rounds = static_cast<double>(state.iterations());
  const PassSeconds& passes = room.pass_seconds();
  state.counters["count_ms"] = 1e3 * (passes.count - warm_up.count) / rounds;
  state.counters["scatter_ms"] = 1e3 * (passes.scatter - warm_up.scatter) / rounds;
  state.counters["gather_ms"] = 1e3 * (passes.gather - warm_up.gather) / rounds;
  state.counters["merge_ms"] = 1e3 * (passes.merge - warm_up.merge) / rounds;
  ReportCandidate(state, "rebuild", rebuild_total, *payload);
  ReportCandidate(state, "partitioned", partitioned_total, *payload);
  state.counters["partitioned_vs_rebuild"] = partitioned_total / rebuild_total;
  ReportRun(state, *payload, faults);
}

}  // namespace

BENCHMARK(BM_RebuildFloors)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartitionedRebuild)
    ->ArgName("region_shift")
    ->ArgsProduct({{12, 14, 15, 16, 17, 18, 20, 22}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
