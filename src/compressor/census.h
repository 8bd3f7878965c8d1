// The block census: every block of the compression order in the text, as a
// key (block_keys.h), sorted; each distinct block then goes once, ascending,
// to the pool, and there may be no more of them than a triad can name.
// The program and the library take it in the same steps, each with its own
// sort and its own pool:
//
//   StartCensus        the keys' memory, from a store kept between calls or new
//   (the caller's)     the keys of the blocks at text bytes 0 .. count - 1, sorted
//   WalkPoolRun        the program: the distinct blocks, run by run, for its file
//   CountDistinct...   the library: the distinct blocks counted a slice at a time,
//   WritePoolSlice       then each slice's written to its place in the container
//   CheckDistinctBlocks  no more than a triad can name
//   ReleaseCensus
//
// Entry i of the key array holds the block at text byte i itself, not its
// address. Sorting the keys makes the very comparisons, with the same
// outcomes, and the same exchanges as sorting pointers to the blocks by
// their bytes, so it leaves the same sequence of blocks; but a comparison
// reads two integers side by side in the array instead of two blocks far
// apart in the text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/codec_status.h"
#include "base/progress_hook.h"
#include "compressor/block_keys.h"
#include "platform/worker_threads.h"

namespace tesserine {

// Compression takes the blocks of this one order.
inline constexpr std::size_t kCompressionOrder = kKeyOrder;

// The number of blocks of the compression order in a text: one per offset
// at which a whole block fits, none in a text shorter than a block.
inline std::size_t BlockCount(std::size_t length) {
  return length < kCompressionOrder ? 0 : length - kCompressionOrder + 1;
}

// Sets entry i to the key of the block at text byte i, for `count` blocks.
void FillBlockKeys(const unsigned char* text, std::size_t count, std::uint64_t* keys);

// Sorts the keys with the block sort; `progress` hears how many keys are in
// their final places.
void SortBlockKeys(std::uint64_t* keys, std::size_t count, ProgressHook progress = {});

// Key memory that a caller keeps from one census to the next, so that texts
// of a like size meet warm pages. Starts empty.
struct KeyStore {
  std::uint64_t* keys = nullptr;
  std::size_t capacity = 0;  // keys it holds room for
};

// Frees the store's memory and leaves it empty.
void ReleaseKeyStore(KeyStore* store);

// A census: its keys, and what counting them found. The slices are those
// of CountDistinctOnWorkers.
struct Census {
  std::uint64_t* keys = nullptr;
  std::size_t count = 0;     // blocks, one key each
  std::size_t distinct = 0;  // the pool's entries
  KeyStore* store = nullptr;  // the keys' owner; nullptr: the census's own
  std::size_t slices = 1;
  std::size_t entries_before[kMostWorkers] = {};  // per key slice
};

// Keys for the blocks of a `length`-byte text (none for a text shorter
// than a block), from `store` (grown as needed) or new when it is nullptr;
// their values are the caller's to set. Fails with kOutOfMemory, `found`
// the bytes asked for. Release the census with ReleaseCensus whatever the
// outcome.
CodecResult StartCensus(std::size_t length, KeyStore* store, Census* census);

// Frees the keys unless they are a store's.
void ReleaseCensus(Census* census);

// The program's walk over the sorted keys, a run of distinct blocks at a
// time; over when `next` reaches `count`.
struct PoolWalk {
  const std::uint64_t* keys;
  std::size_t count;
  std::size_t next = 0;      // the first key not yet gone through
  std::size_t distinct = 0;  // the blocks put into runs so far
};

// Puts the next distinct blocks, ascending, into `run`, until it holds
// kPoolRunLength bytes or kProgressStep keys have been gone through since
// the last multiple of kProgressStep; returns the bytes put, which may be
// none.
std::size_t WalkPoolRun(PoolWalk* walk, unsigned char* run);

// Counts the distinct blocks of the sorted keys a slice at a time, on
// `workers`, and keeps each slice's number of entries before it.
void CountDistinctOnWorkers(Census* census, WorkerThreads* workers);

// Writes the distinct blocks of key slice `slice` (CountDistinctOnWorkers)
// to their place in `pool`, after the entries of the slices before it:
// slices written side by side make the whole pool.
void WritePoolSlice(const Census& census, std::size_t slice, unsigned char* pool);

// The census's limit: kTooManyBlocks past kMaxPoolEntries distinct blocks,
// `found` their number.
CodecResult CheckDistinctBlocks(std::size_t distinct);

// What the container saves against the text: the text less the pool, a
// triad per whole block and the literal bytes; negative where it costs.
std::int64_t CensusGain(std::size_t length, std::size_t distinct);

}  // namespace tesserine
