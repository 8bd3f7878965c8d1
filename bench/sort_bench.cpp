// The block comparison and the census's sort, against the pointer sorts and
// a radix reference.
//
// The sort benchmark runs four sorts of the same blocks in one process,
// interleaved round by round, and times each with the clock itself:
//   - SortBlockKeys, the census's sort of the blocks' keys, which is what the
//     time column shows (manual time);
//   - SortBlockPointers (support/reference_sort.h), the same quicksort over
//     pointers with the keyed comparison and the pivot's key held; it no
//     longer fetches the blocks ahead of the cursors, since the block sort
//     has no prefetch hook any more;
//   - the plain quicksort of the pointers with CompareBlocks passed as a
//     lambda: the same comparisons without any fast path;
//   - the radix sort of bench/radix_sort.h, a yardstick only.
// The counters *_vs_* are the census sort's time divided by each of the
// others': below 1 means the census sort is faster.
//
// CompareBlocks lives in the support library, so the comparison benchmarks
// and the plain quicksort call it out of line, one call per comparison.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_census.h"
#include "bench_support.h"
#include "bench_text.h"
#include "compressor/block_keys.h"
#include "compressor/block_sort.h"
#include "compressor/census.h"
#include "radix_sort.h"
#include "reference_sort.h"

namespace tesserine_bench {
namespace {

using tesserine::CompareBlocks;
using tesserine::kCompressionOrder;

constexpr std::size_t kComparePairs = std::size_t{1} << 20;
constexpr std::uint64_t kPairSeed = 0x5EEDB10C;

std::uint64_t NextPairRandom(std::uint64_t* state) {
  std::uint64_t z = (*state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Pairs of blocks at random offsets: most differ in the first byte or two,
// as in the early partitions of a sort.
std::vector<const unsigned char*> RandomPairs() {
  const BenchText& text = SharedText();
  const auto blocks =
      static_cast<std::uint64_t>(tesserine::BlockCount(text.length, kCompressionOrder));
  std::vector<const unsigned char*> pairs(2 * kComparePairs);
  std::uint64_t state = kPairSeed;
  for (auto& p : pairs) p = text.bytes.data() + NextPairRandom(&state) % blocks;
  return pairs;
}

// Neighbours in sorted order, taken at random places: long common prefixes
// and many equal blocks, as in the late partitions of a sort.
std::vector<const unsigned char*> SortedNeighbourPairs() {
  const BenchCensus& census = SharedCensus();
  const auto last = static_cast<std::uint64_t>(census.blocks - 1);
  std::vector<const unsigned char*> pairs(2 * kComparePairs);
  std::uint64_t state = kPairSeed;
  for (std::size_t k = 0; k < kComparePairs; ++k) {
    const std::size_t at = static_cast<std::size_t>(NextPairRandom(&state) % last);
    pairs[2 * k] = census.sorted[at];
    pairs[2 * k + 1] = census.sorted[at + 1];
  }
  return pairs;
}

void RunComparisons(benchmark::State& state, const std::vector<const unsigned char*>& pairs) {
  const auto* elements = pairs.data();
  std::int64_t equal = 0;
  for (auto _ : state) {
    std::int32_t sum = 0;
    for (std::size_t k = 0; k < kComparePairs; ++k)
      sum += CompareBlocks(elements + 2 * k, elements + 2 * k + 1, kCompressionOrder);
    benchmark::DoNotOptimize(sum);
  }
  for (std::size_t k = 0; k < kComparePairs; ++k)
    equal += CompareBlocks(elements + 2 * k, elements + 2 * k + 1, kCompressionOrder) == 0;
  const auto comparisons = static_cast<std::int64_t>(state.iterations()) *
                           static_cast<std::int64_t>(kComparePairs);
  state.SetBytesProcessed(comparisons * kCompressionOrder);
  state.SetItemsProcessed(comparisons);
  state.counters["equal_share"] = static_cast<double>(equal) / double(kComparePairs);
}

void BM_CompareBlocks_RandomPairs(benchmark::State& state) {
  const std::vector<const unsigned char*> pairs = RandomPairs();
  RunComparisons(state, pairs);
}

void BM_CompareBlocks_SortedNeighbours(benchmark::State& state) {
  const std::vector<const unsigned char*> pairs = SortedNeighbourPairs();
  RunComparisons(state, pairs);
}

// The four sorts; a round runs them in this order, rotated by the round.
enum class Contender { kCensusSort, kPointerSort, kPlainQuicksort, kRadixSort };
constexpr int kContenders = 4;

struct SortRoom {
  std::vector<std::uint64_t> keys;
  std::vector<const unsigned char*> census;
  std::vector<const unsigned char*> plain;
  std::vector<const unsigned char*> radix;
  RadixSpace radix_space;
  double seconds[kContenders] = {0, 0, 0, 0};
};

void PlainQuicksort(const unsigned char** pointers, std::int64_t count) {
  tesserine::Quicksort(pointers, static_cast<std::uint64_t>(count), 8,
                       [](const void* a, const void* b) {
                         return CompareBlocks(a, b, kCompressionOrder);
                       });
}

// Fills the contender's pointers (untimed) and times its sort alone.
double TimeOneSort(Contender who, const unsigned char* text, std::int64_t count, SortRoom* room) {
  BenchClock::time_point start;
  switch (who) {
    case Contender::kCensusSort:
      tesserine::FillBlockKeys(text, count, room->keys.data());
      start = BenchClock::now();
      tesserine::SortBlockKeys(room->keys.data(), count);
      break;
    case Contender::kPointerSort:
      tesserine::FillBlockPointers(text, count, room->census.data());
      start = BenchClock::now();
      tesserine::SortBlockPointers(room->census.data(), count, kCompressionOrder);
      break;
    case Contender::kPlainQuicksort:
      tesserine::FillBlockPointers(text, count, room->plain.data());
      start = BenchClock::now();
      PlainQuicksort(room->plain.data(), count);
      break;
    case Contender::kRadixSort:
      start = BenchClock::now();
      RadixSortBlocks(text, count, &room->radix_space, room->radix.data());
      break;
  }
  const double seconds = SecondsBetween(start, BenchClock::now());
  benchmark::ClobberMemory();
  return seconds;
}

// The sorted keys must be the blocks of the radix sort's order.
void RequireKeysMatch(const std::vector<std::uint64_t>& keys,
                      const std::vector<const unsigned char*>& sorted, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i)
    if (keys[std::size_t(i)] != tesserine::BlockKey7(sorted[std::size_t(i)]))
      StopBench("SortBlockKeys against the radix sort: the blocks differ");
}

void BM_CensusSort(benchmark::State& state) {
  const BenchText& text = SharedText();
  const std::int64_t count = tesserine::BlockCount(text.length, kCompressionOrder);
  SortRoom room;
  room.keys.resize(static_cast<std::size_t>(count));
  room.census.resize(static_cast<std::size_t>(count));
  room.plain.resize(static_cast<std::size_t>(count));
  room.radix.resize(static_cast<std::size_t>(count));
  PrepareRadixSpace(count, &room.radix_space);

  int round = 0;
  for (auto _ : state) {
    double census_seconds = 0;
    // Each round starts with a different contender, so none always runs
    // on a cache the previous one left cold or warm.
    for (int slot = 0; slot < kContenders; ++slot) {
      const auto who = static_cast<Contender>((slot + round) % kContenders);
      const double seconds = TimeOneSort(who, text.bytes.data(), count, &room);
      room.seconds[static_cast<int>(who)] += seconds;
      if (who == Contender::kCensusSort) census_seconds = seconds;
    }
    state.SetIterationTime(census_seconds);
    ++round;
  }

  // The last round's results, checked outside the timing.
  RequirePermutation(text.bytes.data(), room.radix.data(), count, "radix sort");
  RequirePermutation(text.bytes.data(), room.census.data(), count, "SortBlockPointers");
  RequireSameBlocks(room.census.data(), room.radix.data(), count,
                    "SortBlockPointers against the radix sort");
  RequireSameBlocks(room.plain.data(), room.radix.data(), count,
                    "plain quicksort against the radix sort");
  RequireKeysMatch(room.keys, room.radix, count);

  const double rounds = static_cast<double>(state.iterations());
  const auto total = [&room](Contender who) { return room.seconds[static_cast<int>(who)]; };
  const double census_total = total(Contender::kCensusSort);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * count *
                          kCompressionOrder);
  state.counters["blocks"] = static_cast<double>(count);
  state.counters["pointers_ms"] = 1e3 * total(Contender::kPointerSort) / rounds;
  state.counters["plain_ms"] = 1e3 * total(Contender::kPlainQuicksort) / rounds;
  state.counters["radix_ms"] = 1e3 * total(Contender::kRadixSort) / rounds;
  state.counters["keys_vs_pointers"] = census_total / total(Contender::kPointerSort);
  state.counters["keys_vs_plain"] = census_total / total(Contender::kPlainQuicksort);
  state.counters["keys_vs_radix"] = census_total / total(Contender::kRadixSort);
  state.counters["pointers_vs_radix"] =
      total(Contender::kPointerSort) / total(Contender::kRadixSort);
}

}  // namespace

BENCHMARK(BM_CompareBlocks_RandomPairs);
BENCHMARK(BM_CompareBlocks_SortedNeighbours);
// Two rounds of four sorts of every block: a minute or so for 40 MB.
BENCHMARK(BM_CensusSort)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
