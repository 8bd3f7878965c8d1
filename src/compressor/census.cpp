#include "compressor/census.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compressor/block_sort.h"
#include "compressor/compressor_tuning.h"
#include "formats/container.h"
#include "platform/large_buffer.h"

namespace tesserine {
namespace {

// The order of key elements: the sign of the two blocks' byte comparison,
// as the difference of their keys, which cannot overflow at 56 bits.
struct KeyOrder {
  static std::uint64_t KeyOf(const void* element) {
    std::uint64_t key;
    std::memcpy(&key, element, sizeof key);
    return key;
  }
  std::int64_t operator()(const void* a, const void* b) const {
    return KeyDifference(KeyOf(a), KeyOf(b));
  }
  std::int64_t CompareWithKey(const void* element, std::uint64_t key) const {
    return KeyDifference(KeyOf(element), key);
  }
};

// The key array for `count` blocks (8 bytes each; a valid pointer even for
// none), untouched; nullptr when memory is denied. Release with std::free.
std::uint64_t* AllocateBlockKeys(std::size_t count) {
  return reinterpret_cast<std::uint64_t*>(AllocateLargeBuffer(count * sizeof(std::uint64_t)));
}

// True for the last key of a run of equal keys among `count` sorted keys:
// the one that stands for its block.
bool EndsRun(const std::uint64_t* keys, std::size_t count, std::size_t k) {
  return k + 1 == count || keys[k] != keys[k + 1];
}

// The distinct blocks among the keys from `first` to `end` of the `count`
// sorted ones: a key counts where its run of equal keys ends.
std::size_t CountDistinctKeysIn(const std::uint64_t* keys, std::size_t count, std::size_t first,
                                std::size_t end) {
  std::size_t distinct = 0;
  for (std::size_t k = first; k < end; ++k) distinct += EndsRun(keys, count, k) ? 1 : 0;
  return distinct;
}

// Keys for `count` blocks: the store's, grown as needed, or new ones.
std::uint64_t* KeysFor(std::size_t count, KeyStore* store) {
  if (store == nullptr) return AllocateBlockKeys(count);
  if (store->keys == nullptr || store->capacity < count) {
    ReleaseKeyStore(store);
    store->keys = AllocateBlockKeys(count);
    if (store->keys != nullptr) store->capacity = count;
  }
  return store->keys;
}

}  // namespace

void FillBlockKeys(const unsigned char* text, std::size_t count, std::uint64_t* keys) {
  for (std::size_t i = 0; i < count; ++i) keys[i] = BlockKey7(text + i);
}

void SortBlockKeys(std::uint64_t* keys, std::size_t count, ProgressHook progress) {
  if (count < 2) return;
  Quicksort(keys, count, sizeof *keys, KeyOrder{}, progress);
}

void ReleaseKeyStore(KeyStore* store) {
  std::free(store->keys);
  *store = KeyStore{};
}

CodecResult StartCensus(std::size_t length, KeyStore* store, Census* census) {
  *census = Census{};
  census->store = store;
  census->count = BlockCount(length);
  census->keys = KeysFor(census->count, store);
  if (census->keys == nullptr)
    return CodecFail(CodecStatus::kOutOfMemory, census->count * sizeof *census->keys);
  return CodecOk();
}

void ReleaseCensus(Census* census) {
  if (census->store == nullptr) std::free(census->keys);
  census->keys = nullptr;
}

std::size_t WalkPoolRun(PoolWalk* walk, unsigned char* run) {
  const std::size_t step_end =
      std::min(walk->count, (walk->next / kProgressStep + 1) * kProgressStep);
  std::size_t used = 0;
  std::size_t k = walk->next;
  for (; k < step_end && used < kPoolRunLength; ++k) {
    if (!EndsRun(walk->keys, walk->count, k)) continue;
    KeyToBlock7(walk->keys[k], run + used);
    used += kKeyOrder;
  }
  walk->next = k;
  walk->distinct += used / kKeyOrder;
  return used;
}

void CountDistinctOnWorkers(Census* census, WorkerThreads* workers) {
  census->slices = SliceCount(census->count, kFewestPerSlice, workers);
  ForEachSlice(workers, census->count, census->slices, [census](const Slice& slice) {
    census->entries_before[slice.index] =
        CountDistinctKeysIn(census->keys, census->count, slice.first, slice.end);
  });
  // Each slice's count becomes the number of entries before it.
  census->distinct = 0;
  for (std::size_t s = 0; s < census->slices; ++s) {
    const std::size_t in_slice = census->entries_before[s];
    census->entries_before[s] = census->distinct;
    census->distinct += in_slice;
  }
}

void WritePoolSlice(const Census& census, std::size_t slice, unsigned char* pool) {
  unsigned char* out = pool + census.entries_before[slice] * kCompressionOrder;
  const std::size_t end = SliceStart(census.count, census.slices, slice + 1);
  for (std::size_t k = SliceStart(census.count, census.slices, slice); k < end; ++k) {
    if (!EndsRun(census.keys, census.count, k)) continue;
    KeyToBlock7(census.keys[k], out);
    out += kCompressionOrder;
  }
}

CodecResult CheckDistinctBlocks(std::size_t distinct) {
  if (distinct > kMaxPoolEntries)
    return CodecFail(CodecStatus::kTooManyBlocks, distinct, kMaxPoolEntries);
  return CodecOk();
}

std::int64_t CensusGain(std::size_t length, std::size_t distinct) {
  const std::size_t cost = kTriadLength * (length / kCompressionOrder) +
                           distinct * kCompressionOrder + length % kCompressionOrder;
  return static_cast<std::int64_t>(length) - static_cast<std::int64_t>(cost);
}

}  // namespace tesserine
