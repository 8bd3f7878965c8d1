// The block comparison, and the census's sort against the pointer sorts
// and the library's radix sort.
//
// The sort benchmark runs these sorts of the same blocks in one process,
// interleaved round by round, and times each with the clock itself:
//   - SortBlockKeys, the program's census sort, the block sort over the
//     blocks' keys, which is what the time column shows (manual time);
//   - SortBlockPointers (support/reference_sort.h), the same quicksort over
//     pointers with the keyed comparison and the pivot's key held; it no
//     longer fetches the blocks ahead of the cursors, since the block sort
//     has no prefetch hook any more;
//   - the plain quicksort of the pointers with CompareBlocks passed as a
//     lambda: the same comparisons without any fast path;
//   - SortBlockKeysOnWorkers, the library's radix sort of the keys, on the
//     calling thread (radix1) and on worker sets of 2, 4 and 8 threads
//     below the CPU count and of every CPU (radix<W>).
// Each round starts with the next of them, so that none always runs on a
// cache the one before left. The counters *_vs_* divide the first one's
// time by the second's: below 1 means the first is faster.
//
// CompareBlocks lives in the support library, so the comparison benchmarks
// and the plain quicksort call it out of line, one call per comparison.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_census.h"
#include "bench_support.h"
#include "bench_text.h"
#include "compressor/block_radix_sort.h"
#include "compressor/block_sort.h"
#include "compressor/census.h"
#include "reference_sort.h"

namespace tesserine_bench {
namespace {

using tesserine::CompareBlocks;

constexpr std::size_t kComparePairs = std::size_t{1} << 20;
constexpr std::uint64_t kPairSeed = 0x5EEDB10C;

// Pairs of blocks at random offsets: most differ in the first byte or two,
// as in the early partitions of a sort.
std::vector<const unsigned char*> RandomPairs() {
  const BenchText& text = SharedText();
  const auto blocks = static_cast<std::uint64_t>(BlocksOf(text.length));
  std::vector<const unsigned char*> pairs(2 * kComparePairs);
  std::uint64_t state = kPairSeed;
  for (auto& p : pairs) p = text.bytes.data() + NextRandom(&state) % blocks;
  return pairs;
}

// Neighbours in sorted order, taken at random places: long common prefixes
// and many equal blocks, as in the late partitions of a sort.
std::vector<const unsigned char*> SortedNeighbourPairs() {
  const std::vector<const unsigned char*>& sorted = SharedSortedPointers();
  const auto last = static_cast<std::uint64_t>(sorted.size() - 1);
  std::vector<const unsigned char*> pairs(2 * kComparePairs);
  std::uint64_t state = kPairSeed;
  for (std::size_t k = 0; k < kComparePairs; ++k) {
    const std::size_t at = static_cast<std::size_t>(NextRandom(&state) % last);
    pairs[2 * k] = sorted[at];
    pairs[2 * k + 1] = sorted[at + 1];
  }
  return pairs;
}

void RunComparisons(benchmark::State& state, const std::vector<const unsigned char*>& pairs) {
  const auto* elements = pairs.data();
  std::int64_t equal = 0;
  for (auto _ : state) {
    std::int32_t sum = 0;
    for (std::size_t k = 0; k < kComparePairs; ++k)
      sum += CompareBlocks(elements + 2 * k, elements + 2 * k + 1, kBlockLength);
    benchmark::DoNotOptimize(sum);
  }
  for (std::size_t k = 0; k < kComparePairs; ++k)
    equal += CompareBlocks(elements + 2 * k, elements + 2 * k + 1, kBlockLength) == 0;
  const auto comparisons = static_cast<std::int64_t>(state.iterations()) *
                           static_cast<std::int64_t>(kComparePairs);
  state.SetBytesProcessed(comparisons * kBlockLength);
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

// The contenders of a round, in this order: the three quicksorts, then
// the radix sort on each worker set.
enum Contender : std::size_t { kCensusSort, kPointerSort, kPlainQuicksort, kFirstRadix };

// Each sort's output, and the worker sets of the radix sort (nullptr: the
// calling thread). The radix sorts share one output, checked after each.
struct SortRoom {
  const unsigned char* text = nullptr;
  std::int64_t count = 0;
  std::vector<std::uint64_t> keys;
  std::vector<const unsigned char*> pointers;
  std::vector<const unsigned char*> plain;
  std::vector<std::uint64_t> radix;
  std::vector<ContextSize> sizes;
  std::vector<tesserine::WorkerThreads*> workers;
};

void PlainQuicksort(const unsigned char** pointers, std::int64_t count) {
  tesserine::Quicksort(pointers, static_cast<std::uint64_t>(count), 8,
                       [](const void* a, const void* b) {
                         return CompareBlocks(a, b, kBlockLength);
                       });
}

void PrepareSortRoom(SortRoom* room) {
  const BenchText& text = SharedText();
  room->text = text.bytes.data();
  room->count = BlocksOf(text.length);
  const auto n = static_cast<std::size_t>(room->count);
  room->keys.resize(n);
  room->pointers.resize(n);
  room->plain.resize(n);
  room->radix.resize(n);
  room->sizes = ContextSizesTried();
  for (const ContextSize& size : room->sizes) {
    tesserine::WorkerThreads* workers = nullptr;
    if (size.threads > 1 && (workers = tesserine::StartWorkerThreads(size.requested)) == nullptr)
      StopBench("StartWorkerThreads(" + std::to_string(size.requested) + ") failed");
    room->workers.push_back(workers);
  }
}

void ReleaseSortRoom(SortRoom* room) {
  for (tesserine::WorkerThreads* workers : room->workers) tesserine::StopWorkerThreads(workers);
  room->workers.clear();
}

// The library's radix sort on the worker set of `contender`, timed, its
// keys checked after the clock has stopped.
double TimeRadixSort(std::size_t contender, SortRoom* room) {
  tesserine::WorkerThreads* workers = room->workers[contender - kFirstRadix];
  const BenchClock::time_point start = BenchClock::now();
  const bool sorted =
      tesserine::SortBlockKeysOnWorkers(room->text, room->count, room->radix.data(), workers);
  const double seconds = SecondsBetween(start, BenchClock::now());
  benchmark::ClobberMemory();
  if (!sorted) StopBench("SortBlockKeysOnWorkers was denied its working memory");
  RequireCensusKeys(room->radix.data(), room->count, "SortBlockKeysOnWorkers");
  return seconds;
}

// Fills the contender's elements (untimed) and times its sort alone.
double TimeOneSort(std::size_t contender, SortRoom* room) {
  if (contender >= kFirstRadix) return TimeRadixSort(contender, room);
  BenchClock::time_point start;
  switch (contender) {
    case kCensusSort:
      tesserine::FillBlockKeys(room->text, room->count, room->keys.data());
      start = BenchClock::now();
      tesserine::SortBlockKeys(room->keys.data(), room->count);
      break;
    case kPointerSort:
      tesserine::FillBlockPointers(room->text, room->count, room->pointers.data());
      start = BenchClock::now();
      tesserine::SortBlockPointers(room->pointers.data(), room->count, kBlockLength);
      break;
    default:  // kPlainQuicksort
      tesserine::FillBlockPointers(room->text, room->count, room->plain.data());
      start = BenchClock::now();
      PlainQuicksort(room->plain.data(), room->count);
      break;
  }
  const double seconds = SecondsBetween(start, BenchClock::now());
  benchmark::ClobberMemory();
  return seconds;
}

void ReportSorts(benchmark::State& state, const SortRoom& room,
                 const std::vector<std::vector<double>>& seconds) {
  const double rounds = static_cast<double>(state.iterations());
  const double keys = SumOf(seconds[kCensusSort]);
  const double pointers = SumOf(seconds[kPointerSort]);
  const double radix1 = SumOf(seconds[kFirstRadix]);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * room.count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * room.count *
                          kBlockLength);
  state.counters["blocks"] = static_cast<double>(room.count);
  state.counters["pointers_ms"] = 1e3 * pointers / rounds;
  state.counters["plain_ms"] = 1e3 * SumOf(seconds[kPlainQuicksort]) / rounds;
  state.counters["keys_vs_pointers"] = keys / pointers;
  state.counters["keys_vs_plain"] = keys / SumOf(seconds[kPlainQuicksort]);
  state.counters["keys_vs_radix1"] = keys / radix1;
  state.counters["pointers_vs_radix1"] = pointers / radix1;
  for (std::size_t i = 0; i < room.sizes.size(); ++i) {
    const std::string name = "radix" + std::to_string(room.sizes[i].threads);
    const double radix = SumOf(seconds[kFirstRadix + i]);
    state.counters[name + "_ms"] = 1e3 * radix / rounds;
    if (i > 0) state.counters[name + "_vs_radix1"] = radix / radix1;
  }
}

void BM_CensusSort(benchmark::State& state) {
  SortRoom room;
  PrepareSortRoom(&room);
  // The radix sorts once each, untimed: the worker sets' threads wake.
  for (std::size_t c = kFirstRadix; c < kFirstRadix + room.sizes.size(); ++c)
    TimeRadixSort(c, &room);
  const std::vector<std::vector<double>> seconds =
      TimeInRotation(state, kFirstRadix + room.sizes.size(), kCensusSort,
                     [&room](std::size_t c) { return TimeOneSort(c, &room); });
  ReleaseSortRoom(&room);

  // The last round's results, checked outside the timing.
  RequireCensusKeys(room.keys.data(), room.count, "SortBlockKeys");
  RequireCensusPointers(room.pointers.data(), room.count, "SortBlockPointers");
  RequireCensusPointers(room.plain.data(), room.count, "the plain quicksort");
  ReportSorts(state, room, seconds);
}

}  // namespace

BENCHMARK(BM_CompareBlocks_RandomPairs);
BENCHMARK(BM_CompareBlocks_SortedNeighbours);
// Two rounds of every sort of every block: a minute or so for 40 MB.
BENCHMARK(BM_CensusSort)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
