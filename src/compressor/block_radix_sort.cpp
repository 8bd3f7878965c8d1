#include "compressor/block_radix_sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compressor/block_keys.h"

namespace tesserine {
namespace {

// The first two bytes of a block choose its bucket: the key's top 16 of
// its 56 bits.
constexpr int kBucketBits = 16;
constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
constexpr int kKeyBits = 8 * kKeyOrder;
constexpr int kDepthOfBuckets = kBucketBits / 8;  // bytes the buckets already tell apart

// Fewest keys a slice of the text is given when the keys are made.
constexpr std::int64_t kFewestKeysPerSlice = std::int64_t{1} << 16;

inline std::size_t BucketOf(std::uint64_t key) {
  return static_cast<std::size_t>(key >> (kKeyBits - kBucketBits));
}

// Byte `depth` of a key's block (0 is the first, the most significant).
inline std::size_t ByteOf(std::uint64_t key, int depth) {
  return static_cast<std::size_t>((key >> (kKeyBits - 8 - 8 * depth)) & 0xFF);
}

// A run of keys that agree on their first `depth` bytes.
struct KeyRange {
  std::uint64_t first;
  std::uint32_t size;
  std::uint32_t depth;
};

// A list of ranges grown with realloc; `denied` once memory was refused.
struct RangeList {
  KeyRange* ranges = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  bool denied = false;
};

void Append(RangeList* list, KeyRange range) {
  if (list->size == list->capacity) {
    const std::size_t capacity = list->capacity == 0 ? 1024 : 2 * list->capacity;
    void* grown = std::realloc(list->ranges, capacity * sizeof(KeyRange));
    if (grown == nullptr) {
      list->denied = true;
      return;
    }
    list->ranges = static_cast<KeyRange*>(grown);
    list->capacity = capacity;
  }
  list->ranges[list->size++] = range;
}

struct SortJob {
  const unsigned char* text;
  std::int64_t count;
  std::uint64_t* keys;
  std::int64_t slices;
  std::uint32_t* tables;  // kBuckets counts, then cursors, per slice
  const KeyRange* ranges;  // the ranges a round works on
  KeyRange* split;         // kSplitWays sub-ranges per range split
};

std::uint32_t* TableOf(const SortJob& job, std::size_t slice) {
  return job.tables + slice * kBuckets;
}

void CountSlice(void* context, std::size_t index) {
  const auto& job = *static_cast<const SortJob*>(context);
  std::uint32_t* counts = TableOf(job, index);
  std::memset(counts, 0, kBuckets * sizeof *counts);
  const auto slice = static_cast<std::int64_t>(index);
  // The bucket is the block's first two bytes, read as they lie.
  for (std::int64_t i = SliceStart(job.count, job.slices, slice); i < SliceStart(job.count, job.slices, slice + 1); ++i)
    ++counts[std::size_t{job.text[i]} << 8 | job.text[i + 1]];
}

// Each slice writes its keys from its own cursor in every bucket, so the
// slices fill disjoint places and need no lock.
void ScatterSlice(void* context, std::size_t index) {
  const auto& job = *static_cast<const SortJob*>(context);
  std::uint32_t* cursors = TableOf(job, index);
  std::uint64_t* const keys = job.keys;
  const auto slice = static_cast<std::int64_t>(index);
  for (std::int64_t i = SliceStart(job.count, job.slices, slice); i < SliceStart(job.count, job.slices, slice + 1); ++i) {
    const std::uint64_t key = BlockKey7(job.text + i);
    keys[cursors[BucketOf(key)]++] = key;
  }
}

// The cursors of every slice in every bucket, in place of the counts:
// bucket by bucket, the slices in text order. Adds the buckets to `list`.
void PlaceBuckets(const SortJob& job, RangeList* list) {
  std::uint64_t place = 0;
  for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
    const std::uint64_t start = place;
    for (std::size_t slice = 0; slice < static_cast<std::size_t>(job.slices); ++slice) {
      std::uint32_t* entry = TableOf(job, slice) + bucket;
      const std::uint32_t counted = *entry;
      *entry = static_cast<std::uint32_t>(place);
      place += counted;
    }
    if (place > start)
      Append(list, KeyRange{start, static_cast<std::uint32_t>(place - start), kDepthOfBuckets});
  }
}

constexpr std::size_t kSplitWays = 256;

// Moves every key of a range whose byte `depth` has the counts given to its
// sub-range (an American flag pass): each key taken from the head of a
// sub-range is carried to where it belongs, and the key it displaces
// onward, until one that belongs there. `heads` and `ends` receive where
// each sub-range begins and ends.
void PermuteByByte(std::uint64_t* keys, int depth, const std::uint32_t* counts,
                   std::uint32_t* heads, std::uint32_t* ends) {
  std::uint32_t place = 0;
  for (std::size_t b = 0; b < kSplitWays; ++b) {
    heads[b] = place;
    place += counts[b];
    ends[b] = place;
  }
  for (std::size_t b = 0; b < kSplitWays; ++b) {
    while (heads[b] < ends[b]) {
      std::uint64_t key = keys[heads[b]];
      std::size_t home = ByteOf(key, depth);
      while (home != b) {
        std::swap(key, keys[heads[home]++]);
        home = ByteOf(key, depth);
      }
      keys[heads[b]++] = key;
    }
  }
}

// Counts the `size` keys by their byte `depth` into `counts` and moves each
// to its sub-range. When every key has the same byte there (a run of one
// repeated block), there is nothing to move.
void PartitionByByte(std::uint64_t* keys, std::uint32_t size, int depth, std::uint32_t* counts) {
  std::fill(counts, counts + kSplitWays, 0u);
  for (std::uint32_t i = 0; i < size; ++i) ++counts[ByteOf(keys[i], depth)];
  if (std::find(counts, counts + kSplitWays, size) != counts + kSplitWays) return;
  std::uint32_t heads[kSplitWays];
  std::uint32_t ends[kSplitWays];
  PermuteByByte(keys, depth, counts, heads, ends);
}

// Splits a range in place by the byte at its depth into kSplitWays
// sub-ranges one byte deeper; empty ones have size 0.
void SplitRange(void* context, std::size_t index) {
  const auto& job = *static_cast<const SortJob*>(context);
  const KeyRange range = job.ranges[index];
  const auto depth = static_cast<int>(range.depth);
  std::uint32_t counts[kSplitWays];
  PartitionByByte(job.keys + range.first, range.size, depth, counts);
  std::uint64_t start = range.first;
  for (std::size_t b = 0; b < kSplitWays; ++b) {
    job.split[index * kSplitWays + b] = KeyRange{start, counts[b], range.depth + 1};
    start += counts[b];
  }
}

// Ranges this short are sorted by insertion: the counting of a radix pass
// would cost more than the few moves they need.
constexpr std::uint32_t kInsertionSortLongest = 32;

void InsertionSort(std::uint64_t* keys, std::uint32_t size) {
  for (std::uint32_t i = 1; i < size; ++i) {
    const std::uint64_t key = keys[i];
    std::uint32_t j = i;
    for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
    keys[j] = key;
  }
}

// Sorts a range in place, byte after byte from `depth` on: an American flag
// pass per byte and each sub-range in turn. Every key is moved about once
// per byte that its range still shares with others, where a comparison
// sort would compare it log2(size) times; no memory beyond the counts.
void RadixSortRange(std::uint64_t* keys, std::uint32_t size, int depth) {
  if (size <= kInsertionSortLongest) {
    InsertionSort(keys, size);
    return;
  }
  if (depth >= kKeyOrder) return;  // every byte agrees: the keys are equal
  std::uint32_t counts[kSplitWays];
  PartitionByByte(keys, size, depth, counts);
  std::uint32_t start = 0;
  for (std::size_t b = 0; b < kSplitWays; ++b) {
    if (counts[b] > 1) RadixSortRange(keys + start, counts[b], depth + 1);
    start += counts[b];
  }
}

void SortRange(void* context, std::size_t index) {
  const auto& job = *static_cast<const SortJob*>(context);
  const KeyRange range = job.ranges[index];
  RadixSortRange(job.keys + range.first, range.size, static_cast<int>(range.depth));
}

// Splits every range larger than `largest` until none is (or its keys are
// all equal), in rounds whose ranges are split side by side. Returns false
// if memory was denied.
bool SplitLargeRanges(SortJob* job, RangeList* ranges, std::uint32_t largest,
                      WorkerThreads* workers) {
  RangeList large;
  RangeList kept;
  const auto sort_out = [&](RangeList* into_large, const KeyRange& range) {
    if (range.size == 0) return;
    const bool too_large = range.size > largest && range.depth < kKeyOrder;
    Append(too_large ? into_large : &kept, range);
  };
  for (std::size_t r = 0; r < ranges->size; ++r) sort_out(&large, ranges->ranges[r]);
  std::free(ranges->ranges);
  bool denied = large.denied;
  while (!denied && large.size > 0) {
    auto* split = static_cast<KeyRange*>(std::malloc(large.size * kSplitWays * sizeof(KeyRange)));
    if (split == nullptr) {
      denied = true;
      break;
    }
    job->ranges = large.ranges;
    job->split = split;
    RunTasks(workers, large.size, SplitRange, job);
    RangeList next;
    for (std::size_t s = 0; s < large.size * kSplitWays; ++s) sort_out(&next, split[s]);
    std::free(split);
    std::free(large.ranges);
    large = next;
    denied = large.denied;
  }
  std::free(large.ranges);
  *ranges = kept;
  return !denied && !kept.denied;
}

// Makes the keys into their buckets: the counts of every slice, their
// places, then each slice's keys written to its places.
bool MakeBucketedKeys(SortJob* job, RangeList* buckets, WorkerThreads* workers) {
  job->tables = static_cast<std::uint32_t*>(
      std::malloc(static_cast<std::size_t>(job->slices) * kBuckets * sizeof(std::uint32_t)));
  if (job->tables == nullptr) return false;
  RunTasks(workers, static_cast<std::size_t>(job->slices), CountSlice, job);
  PlaceBuckets(*job, buckets);
  RunTasks(workers, static_cast<std::size_t>(job->slices), ScatterSlice, job);
  std::free(job->tables);
  job->tables = nullptr;
  return !buckets->denied;
}

}  // namespace

bool SortBlockKeysOnWorkers(const unsigned char* text, std::int64_t count, std::uint64_t* keys,
                            WorkerThreads* workers) {
  if (count <= 0) return true;
  // Fewer keys than buckets: the buckets' table would cost more to clear
  // and walk than the keys to sort, so they are made in place and sorted
  // from their first byte on.
  if (count < static_cast<std::int64_t>(kBuckets)) {
    for (std::int64_t i = 0; i < count; ++i) keys[i] = BlockKey7(text + i);
    RadixSortRange(keys, static_cast<std::uint32_t>(count), 0);
    return true;
  }
  const std::int64_t threads = WorkerCount(workers);
  SortJob job{text, count, keys, SliceCount(count, kFewestKeysPerSlice, workers),
              nullptr, nullptr, nullptr};
  RangeList ranges;
  if (!MakeBucketedKeys(&job, &ranges, workers)) {
    std::free(ranges.ranges);
    return false;
  }
  // A bucket of more than a quarter of a thread's share is split first, so
  // that no one bucket keeps the others waiting (one bucket of a real text
  // may hold a tenth of its keys).
  const auto largest =
      static_cast<std::uint32_t>(std::max(kFewestKeysPerSlice, count / (4 * threads)));
  if (!SplitLargeRanges(&job, &ranges, largest, workers)) {
    std::free(ranges.ranges);
    return false;
  }
  // The largest first, so that the last ranges handed out are short.
  std::sort(ranges.ranges, ranges.ranges + ranges.size,
            [](const KeyRange& a, const KeyRange& b) { return a.size > b.size; });
  job.ranges = ranges.ranges;
  RunTasks(workers, ranges.size, SortRange, &job);
  std::free(ranges.ranges);
  return true;
}

}  // namespace tesserine
