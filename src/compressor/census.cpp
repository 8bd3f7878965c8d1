#include "compressor/census.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compressor/block_sort.h"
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

// Fewest keys a counting slice is given: below this a thread's hand-over
// costs more than its share of the work.
constexpr std::int64_t kFewestKeysPerSlice = std::int64_t{1} << 15;

// Distinct blocks are gathered into runs of this many bytes (a whole number
// of blocks), and each run is one write to the sink rather than one write
// per block.
constexpr std::size_t kPoolRunLength = kKeyOrder * 8 * 1024;

// The key array for `count` blocks (8 bytes each; a valid pointer even for
// none), untouched; nullptr when memory is denied. Release with std::free.
std::uint64_t* AllocateBlockKeys(std::int64_t count) {
  const auto bytes = static_cast<std::size_t>(count) * sizeof(std::uint64_t);
  return reinterpret_cast<std::uint64_t*>(AllocateLargeBuffer(bytes));
}

// True for the last key of a run of equal keys among `count` sorted keys:
// the one that stands for its block.
bool EndsRun(const std::uint64_t* keys, std::int64_t count, std::int64_t k) {
  return k + 1 == count || keys[k] != keys[k + 1];
}

// The distinct blocks among the keys from `first` to `end` of the `count`
// sorted ones: a key counts where its run of equal keys ends.
std::int64_t CountDistinctKeysIn(const std::uint64_t* keys, std::int64_t count,
                                 std::int64_t first, std::int64_t end) {
  std::int64_t distinct = 0;
  for (std::int64_t k = first; k < end; ++k) distinct += EndsRun(keys, count, k) ? 1 : 0;
  return distinct;
}

// The first key of slice `slice` of a walk that counted; the slice ends
// where the next one starts.
std::int64_t KeySliceStart(const Census& census, std::int64_t slice) {
  return SliceStart(census.count, census.slices, slice);
}

}  // namespace

void FillBlockKeys(const unsigned char* text, std::int64_t count, std::uint64_t* keys) {
  for (std::int64_t i = 0; i < count; ++i) keys[i] = BlockKey7(text + i);
}

void SortBlockKeys(std::uint64_t* keys, std::int64_t count, ProgressHook progress) {
  if (count < 2) return;
  Quicksort(keys, static_cast<std::uint64_t>(count), sizeof *keys, KeyOrder{}, progress);
}

std::int64_t CountDistinctKeys(const std::uint64_t* keys, std::int64_t count) {
  return CountDistinctKeysIn(keys, count, 0, count);
}

Failure WriteDistinctBlocks(const std::uint64_t* keys, std::int64_t count, const ByteSink& pool,
                            std::int64_t* distinct, ProgressHook progress) {
  *distinct = 0;
  unsigned char run[kPoolRunLength];
  std::size_t run_used = 0;
  constexpr auto kStep = static_cast<std::int64_t>(kProgressStep);
  // The keys a step at a time, so that the progress costs one test a step.
  for (std::int64_t step = 0; step < count; step += kStep) {
    ReportProgress(progress, static_cast<std::uint64_t>(step), static_cast<std::uint64_t>(count));
    const std::int64_t step_end = count - step < kStep ? count : step + kStep;
    for (std::int64_t k = step; k < step_end; ++k) {
      if (!EndsRun(keys, count, k)) continue;
      KeyToBlock(keys[k], kKeyOrder, run + run_used);
      run_used += kKeyOrder;
      ++*distinct;
      if (run_used < kPoolRunLength) continue;
      const Failure written = WriteToSink(pool, run, run_used);
      if (!Succeeded(written)) return written;
      run_used = 0;
    }
  }
  return WriteToSink(pool, run, run_used);
}

void ReleaseKeyStore(KeyStore* store) {
  std::free(store->keys);
  *store = KeyStore{};
}

namespace {

// Keys for `count` blocks: the store's, grown as needed, or new ones.
std::uint64_t* KeysFor(std::int64_t count, KeyStore* store) {
  if (store == nullptr) return AllocateBlockKeys(count);
  if (store->keys == nullptr || store->capacity < count) {
    ReleaseKeyStore(store);
    store->keys = AllocateBlockKeys(count);
    if (store->keys != nullptr) store->capacity = count;
  }
  return store->keys;
}

void CountSlice(void* context, std::size_t index) {
  auto& census = *static_cast<Census*>(context);
  const auto slice = static_cast<std::int64_t>(index);
  census.entries_before[index] = CountDistinctKeysIn(
      census.keys, census.count, KeySliceStart(census, slice), KeySliceStart(census, slice + 1));
}

// Counts the distinct blocks a slice at a time, and turns each slice's
// count into the number of entries before it.
void CountOnWorkers(Census* census, WorkerThreads* workers) {
  census->slices = SliceCount(census->count, kFewestKeysPerSlice, workers);
  RunTasks(workers, static_cast<std::size_t>(census->slices), CountSlice, census);
  census->distinct = 0;
  for (std::int64_t s = 0; s < census->slices; ++s) {
    const std::int64_t in_slice = census->entries_before[s];
    census->entries_before[s] = census->distinct;
    census->distinct += in_slice;
  }
}

Failure WalkToPool(Census* census, const CensusPlan& plan) {
  ByteSink pool{};
  const Failure opened = plan.open_pool(plan.pool_context, &pool);
  if (!Succeeded(opened)) return opened;
  return WriteDistinctBlocks(census->keys, census->count, pool, &census->distinct,
                             plan.walk_progress);
}

}  // namespace

Failure TakeCensus(const unsigned char* text, std::int32_t length, const CensusPlan& plan,
                   Census* census) {
  *census = Census{};
  census->count = std::max<std::int64_t>(0, BlockCount(length, kCompressionOrder));
  census->keys = KeysFor(census->count, plan.store);
  if (census->keys == nullptr) {
    const auto bytes = census->count * static_cast<std::int64_t>(sizeof *census->keys);
    return Fail(Status::kOutOfMemory, bytes);
  }
  if (!plan.sort.run(plan.sort.context, text, census->count, census->keys))
    return Fail(Status::kOutOfMemory);
  if (plan.open_pool != nullptr) {
    const Failure walked = WalkToPool(census, plan);
    if (!Succeeded(walked)) return walked;
  } else {
    CountOnWorkers(census, plan.workers);
  }
  if (census->distinct > kMaxPoolEntries)
    return Fail(Status::kTooManyBlocks, census->distinct, kMaxPoolEntries);
  return Ok();
}

void ReleaseCensus(Census* census, const CensusPlan& plan) {
  if (plan.store == nullptr) std::free(census->keys);
  census->keys = nullptr;
}

void WritePoolSlice(const Census& census, std::int64_t slice, unsigned char* pool) {
  unsigned char* out = pool + census.entries_before[slice] * kCompressionOrder;
  for (std::int64_t k = KeySliceStart(census, slice); k < KeySliceStart(census, slice + 1); ++k) {
    if (!EndsRun(census.keys, census.count, k)) continue;
    KeyToBlock(census.keys[k], kCompressionOrder, out);
    out += kCompressionOrder;
  }
}

std::int32_t CensusGain(std::int32_t length, std::int32_t order, std::int32_t distinct) {
  return length - 3 * (length / order) - distinct * order - length % order;
}

}  // namespace tesserine
