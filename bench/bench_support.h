// Small helpers the benchmark programs share: a loud stop for a check that
// fails, a monotonic clock in seconds, how a pool compares with the
// last-level cache, the process's page faults and huge pages, a small
// random generator, the thread counts tried, and the turns in which
// contenders are timed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tesserine_bench {

// Prints "tesserine_bench: <what>" on stderr and aborts: a benchmark whose
// result is wrong must not print a time.
[[noreturn]] void StopBench(const std::string& what);

using BenchClock = std::chrono::steady_clock;

inline double SecondsBetween(BenchClock::time_point start, BenchClock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// The size of the largest data cache this machine reports, 0 when unknown.
std::int64_t LastLevelCacheBytes();

// A label such as "pool 12,345,678 B > L3 33,554,432 B" for the output table.
std::string PoolLabel(std::int64_t pool_bytes);

// Minor page faults this process has taken so far: their difference over a
// timed loop shows whether the loop ran on memory already mapped.
std::int64_t MinorPageFaults();

// Anonymous memory of this process backed by huge pages, from
// /proc/self/smaps_rollup; -1 where that cannot be read.
std::int64_t AnonHugePageBytes();

// Digits grouped by thousands: 12345678 becomes "12,345,678".
std::string GroupThousands(std::int64_t value);

// splitmix64: small, fast and the same everywhere. The generated text and
// the random pairs of blocks draw from it.
inline std::uint64_t NextRandom(std::uint64_t* state) {
  std::uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Reads a buffer of four times the last-level cache (64 MiB where its
// size is unknown) on every CPU, so that the caches hold none of what the
// last contender left: each contender then starts from the same cold
// caches, however large its own data, rather than from what the one before
// it happened to read. Clean lines only, so that no write-back of the
// evicted data falls into the next timing.
void EvictCaches();

// The CPUs of this process's affinity mask: what a context or a worker set
// of 0 threads takes, and the most the run may use.
unsigned CpusThisRunMayUse();

// A thread count tried, and the count its context or worker set is asked
// for: 0 for the size that is every CPU, so that the library's own count
// is the one timed.
struct ContextSize {
  unsigned threads;
  unsigned requested;
};

// 1, 2, 4 and 8 threads, those not below the CPU count left out, then one
// per CPU.
std::vector<ContextSize> ContextSizesTried();

// The two timings of one contender against another, summed over the rounds.
struct PairedSeconds {
  double measured = 0;
  double other = 0;
};

// Runs `measured` and `other` (each returning the seconds it took) once per
// round of `state`, swapping which goes first every round, so that neither
// always runs on a cache the other left. The round's manual time is
// `measured`'s.
template <typename State, typename Measured, typename Other>
PairedSeconds TimeInTurn(State& state, Measured measured, Other other) {
  PairedSeconds totals;
  bool measured_first = true;
  for (auto _ : state) {
    double seconds = 0;
    if (measured_first) {
      seconds = measured();
      totals.other += other();
    } else {
      totals.other += other();
      seconds = measured();
    }
    totals.measured += seconds;
    state.SetIterationTime(seconds);
    measured_first = !measured_first;
  }
  return totals;
}

// The seconds of all the rounds of one contender.
inline double SumOf(const std::vector<double>& seconds) {
  double sum = 0;
  for (const double s : seconds) sum += s;
  return sum;
}

// Runs each of `contenders` once per round of `state` (`time(c)` runs
// contender c and returns the seconds it took), the first moved on by one
// every round, so that none always runs after the same other. Returns each
// contender's seconds, one per round; the round's manual time is
// `reported`'s.
template <typename State, typename Time>
std::vector<std::vector<double>> TimeInRotation(State& state, std::size_t contenders,
                                                std::size_t reported, Time time) {
  std::vector<std::vector<double>> seconds(contenders);
  std::size_t first = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < contenders; ++i) {
      const std::size_t c = (first + i) % contenders;
      const double taken = time(c);
      seconds[c].push_back(taken);
      if (c == reported) state.SetIterationTime(taken);
    }
    first = (first + 1) % contenders;
  }
  return seconds;
}

// As TimeInRotation, but each round in an order of its own, drawn from a
// fixed seed: no contender always follows the same other, whatever state
// (caches, translation buffers, the memory's open pages) the one before
// it leaves.
template <typename State, typename Time>
std::vector<std::vector<double>> TimeShuffled(State& state, std::size_t contenders,
                                              std::size_t reported, Time time) {
  std::vector<std::vector<double>> seconds(contenders);
  std::vector<std::size_t> order(contenders);
  for (std::size_t i = 0; i < contenders; ++i) order[i] = i;
  std::uint64_t random = 0x5EED;
  for (auto _ : state) {
    for (std::size_t i = contenders; i > 1; --i)
      std::swap(order[i - 1], order[NextRandom(&random) % i]);
    for (const std::size_t c : order) {
      const double taken = time(c);
      seconds[c].push_back(taken);
      if (c == reported) state.SetIterationTime(taken);
    }
  }
  return seconds;
}

}  // namespace tesserine_bench
