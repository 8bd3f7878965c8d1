#include "compressor/block_radix_sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compressor/block_keys.h"
#include "compressor/compressor_tuning.h"

namespace tesserine {
namespace {

// A bucket is a key's top kBucketBits of its 56 bits.
constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;
constexpr std::size_t kKeyBits = 8 * kKeyOrder;
constexpr std::size_t kDepthOfBuckets = kBucketBits / 8;  // bytes the buckets already tell apart
static_assert(kBucketBits % 8 == 0, "a bucket is whole bytes of a block");

inline std::size_t BucketOf(std::uint64_t key) {
  return static_cast<std::size_t>(key >> (kKeyBits - kBucketBits));
}

// Byte `depth` of a key's block (0 is the first, the most significant).
inline std::size_t ByteOf(std::uint64_t key, std::size_t depth) {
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

// The sort's shared state: the text, the keys, and a table of counts (then
// cursors) per slice of the text.
struct SortJob {
  const unsigned char* text;
  std::size_t count;
  std::uint64_t* keys;
  std::size_t slices;
  std::uint32_t* tables;  // kBuckets counts, then cursors, per slice
};

std::uint32_t* TableOf(const SortJob& job, std::size_t slice) {
  return job.tables + slice * kBuckets;
}

// Counts the keys of one slice of the text by bucket. The bucket is the
// block's first two bytes, read as they lie.
void CountSlice(const SortJob& job, const Slice& slice) {
  std::uint32_t* counts = TableOf(job, slice.index);
  std::memset(counts, 0, kBuckets * sizeof *counts);
  for (std::size_t i = slice.first; i < slice.end; ++i)
    ++counts[std::size_t{job.text[i]} << 8 | job.text[i + 1]];
}

// Writes the keys of one slice from its own cursor in every bucket, so the
// slices fill disjoint places and need no lock.
void ScatterSlice(const SortJob& job, const Slice& slice) {
  std::uint32_t* cursors = TableOf(job, slice.index);
  std::uint64_t* const keys = job.keys;
  for (std::size_t i = slice.first; i < slice.end; ++i) {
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
    for (std::size_t slice = 0; slice < job.slices; ++slice) {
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
void PermuteByByte(std::uint64_t* keys, std::size_t depth, const std::uint32_t* counts,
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
void PartitionByByte(std::uint64_t* keys, std::uint32_t size, std::size_t depth,
                     std::uint32_t* counts) {
  std::fill(counts, counts + kSplitWays, 0u);
  for (std::uint32_t i = 0; i < size; ++i) ++counts[ByteOf(keys[i], depth)];
  if (std::find(counts, counts + kSplitWays, size) != counts + kSplitWays) return;
  std::uint32_t heads[kSplitWays];
  std::uint32_t ends[kSplitWays];
  PermuteByByte(keys, depth, counts, heads, ends);
}

// Splits a range in place by the byte at its depth into kSplitWays
// sub-ranges one byte deeper, written to `split`; empty ones have size 0.
void SplitRange(std::uint64_t* keys, const KeyRange& range, KeyRange* split) {
  std::uint32_t counts[kSplitWays];
  PartitionByByte(keys + range.first, range.size, range.depth, counts);
  std::uint64_t start = range.first;
  for (std::size_t b = 0; b < kSplitWays; ++b) {
    split[b] = KeyRange{start, counts[b], range.depth + 1};
    start += counts[b];
  }
}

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
void RadixSortRange(std::uint64_t* keys, std::uint32_t size, std::size_t depth) {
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

// Splits every range larger than `largest` until none is (or its keys are
// all equal), in rounds whose ranges are split side by side. Returns false
// if memory was denied.
bool SplitLargeRanges(std::uint64_t* keys, RangeList* ranges, std::size_t largest,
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
    const KeyRange* to_split = large.ranges;
    ForEachTask(workers, large.size, [=](std::size_t r) {
      SplitRange(keys, to_split[r], split + r * kSplitWays);
    });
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
  job->tables =
      static_cast<std::uint32_t*>(std::malloc(job->slices * kBuckets * sizeof(std::uint32_t)));
  if (job->tables == nullptr) return false;
  const SortJob& shared = *job;
  ForEachSlice(workers, job->count, job->slices,
               [&shared](const Slice& slice) { CountSlice(shared, slice); });
  PlaceBuckets(*job, buckets);
  ForEachSlice(workers, job->count, job->slices,
               [&shared](const Slice& slice) { ScatterSlice(shared, slice); });
  std::free(job->tables);
  job->tables = nullptr;
  return !buckets->denied;
}

}  // namespace

bool SortBlockKeysOnWorkers(const unsigned char* text, std::size_t count, std::uint64_t* keys,
                            WorkerThreads* workers) {
  if (count == 0) return true;
  // Fewer keys than buckets: the buckets' table would cost more to clear
  // and walk than the keys to sort, so they are made in place and sorted
  // from their first byte on.
  if (count < kBuckets) {
    for (std::size_t i = 0; i < count; ++i) keys[i] = BlockKey7(text + i);
    RadixSortRange(keys, static_cast<std::uint32_t>(count), 0);
    return true;
  }
  SortJob job{text, count, keys, SliceCount(count, kFewestPerSlice, workers), nullptr};
  RangeList ranges;
  if (!MakeBucketedKeys(&job, &ranges, workers)) {
    std::free(ranges.ranges);
    return false;
  }
  const std::size_t largest =
      std::max(kFewestPerSlice, count / (kLargestBucketShare * WorkerCount(workers)));
  if (!SplitLargeRanges(keys, &ranges, largest, workers)) {
    std::free(ranges.ranges);
    return false;
  }
  // The largest first, so that the last ranges handed out are short.
  std::sort(ranges.ranges, ranges.ranges + ranges.size,
            [](const KeyRange& a, const KeyRange& b) { return a.size > b.size; });
  const KeyRange* sorted = ranges.ranges;
  ForEachTask(workers, ranges.size, [=](std::size_t r) {
    RadixSortRange(keys + sorted[r].first, sorted[r].size, sorted[r].depth);
  });
  std::free(ranges.ranges);
  return true;
}

}  // namespace tesserine
