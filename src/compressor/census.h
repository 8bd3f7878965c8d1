// The block census: every block of the compression order in the text, as a
// key (block_keys.h), sorted; each distinct block then goes once, ascending,
// to the pool, and there may be no more of them than a triad can name.
// TakeCensus is the one census of the program and of the library: each
// brings its own sort and its own pool.
//
// Entry i of the key array holds the block at text byte i itself, not its
// address. Sorting the keys makes the very comparisons, with the same
// outcomes, and the same exchanges as sorting pointers to the blocks by
// their bytes, so it leaves the same sequence of blocks; but a comparison
// reads two integers side by side in the array instead of two blocks far
// apart in the text.
#pragma once

#include <cstdint>

#include "base/failure.h"
#include "base/progress_hook.h"
#include "compressor/block_keys.h"
#include "compressor/byte_sink.h"
#include "platform/worker_threads.h"

namespace tesserine {

// Compression takes the blocks of this one order.
inline constexpr std::int32_t kCompressionOrder = kKeyOrder;

// The number of blocks of `order` in a text: one per offset at which a whole
// block fits; negative for a text shorter than order - 1 bytes.
inline std::int64_t BlockCount(std::int32_t length, std::int32_t order) {
  return std::int64_t{length} - order + 1;
}

// Sets entry i to the key of the block at text byte i, for `count` blocks.
void FillBlockKeys(const unsigned char* text, std::int64_t count, std::uint64_t* keys);

// Sorts the keys with the block sort; `progress` hears how many keys are in
// their final places.
void SortBlockKeys(std::uint64_t* keys, std::int64_t count, ProgressHook progress = {});

// How many distinct blocks the sorted keys hold.
std::int64_t CountDistinctKeys(const std::uint64_t* keys, std::int64_t count);

// Writes each distinct block of the sorted keys once, ascending, to `pool`,
// in runs of whole blocks; `distinct` counts the blocks written. Stops at
// the first failure of the sink. `progress` hears how many of the keys
// have been gone through.
Failure WriteDistinctBlocks(const std::uint64_t* keys, std::int64_t count, const ByteSink& pool,
                            std::int64_t* distinct, ProgressHook progress = {});

// Key memory that a caller keeps from one census to the next, so that texts
// of a like size meet warm pages. Starts empty.
struct KeyStore {
  std::uint64_t* keys = nullptr;
  std::int64_t capacity = 0;  // keys it holds room for
};

// Frees the store's memory and leaves it empty.
void ReleaseKeyStore(KeyStore* store);

// The sort a census runs: sets keys[0 .. count - 1] to the keys of the
// blocks at text bytes 0 .. count - 1, ascending. False when memory of its
// own is denied.
struct KeySort {
  bool (*run)(void* context, const unsigned char* text, std::int64_t count, std::uint64_t* keys);
  void* context;
};

// How one caller runs the census.
struct CensusPlan {
  KeySort sort;
  // Keys kept between censuses; nullptr: keys of this census alone.
  KeyStore* store = nullptr;
  // The pool's destination, asked for once the keys are sorted: the walk
  // then writes each distinct block to it in order, and `walk_progress`
  // hears how many keys it has gone through. Without one the walk only
  // counts, slice by slice on `workers`, and the caller writes the pool
  // from the sorted keys (WritePoolSlice).
  Failure (*open_pool)(void* context, ByteSink* pool) = nullptr;
  void* pool_context = nullptr;
  ProgressHook walk_progress = {};
  WorkerThreads* workers = nullptr;
};

// A census taken: the sorted keys and what the walk found. The key slices
// are those of a walk that only counted.
struct Census {
  std::uint64_t* keys = nullptr;
  std::int64_t count = 0;     // blocks, one key each
  std::int64_t distinct = 0;  // the pool's entries
  std::int64_t slices = 1;
  std::int64_t entries_before[kMostWorkers] = {};  // per key slice
};

// Takes the census of the `length` bytes at `text`: the keys (from the
// plan's store, or new), the plan's sort, the walk, and last the limit of
// kMaxPoolEntries (kTooManyBlocks, `found` the distinct blocks, which
// `census->distinct` holds too; the pool has been written by then). A text
// shorter than a block has no key and an empty pool. Fails with
// kOutOfMemory when the keys (`found` the bytes asked for) or the sort's
// memory are denied, or with the pool's failure. Release the census with
// ReleaseCensus whatever the outcome.
Failure TakeCensus(const unsigned char* text, std::int32_t length, const CensusPlan& plan,
                   Census* census);

// Frees the keys unless they are the plan's store's.
void ReleaseCensus(Census* census, const CensusPlan& plan);

// Writes the distinct blocks of key slice `slice` to their place in `pool`,
// after the entries of the slices before it: slices written side by side
// make the whole pool.
void WritePoolSlice(const Census& census, std::int64_t slice, unsigned char* pool);

// What the container saves against the text for `order`: the text less the
// pool, a triad per whole block and the literal bytes.
std::int32_t CensusGain(std::int32_t length, std::int32_t order, std::int32_t distinct);

}  // namespace tesserine
