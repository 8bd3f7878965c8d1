// The block census: the text loaded, every block of the order sorted (as a
// key, see below), and each distinct block written once, ascending, to the
// order's pool file. The pointer form of the sort and the walk stays for
// orders that a key cannot hold, and as the reference the keys are measured
// and tested against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "compressor/block_keys.h"
#include "formats/pool_file.h"
#include "formats/status.h"

namespace tesserine {

// Compression surveys this one order.
inline constexpr std::int32_t kCompressionOrder = 7;

// Measures the text on `input` and reads it whole into `text` (kTextBufferSize
// bytes). Fails with kInputTooLarge past 402,653,184 bytes, whatever the
// file's true length, or with kCannotMeasureInput or kReadFailed.
Failure LoadText(std::FILE* input, unsigned char* text, std::int32_t* length);

// The number of blocks of `order` in a text: one per offset at which a whole
// block fits; negative for a text shorter than order - 1 bytes.
inline std::int64_t BlockCount(std::int32_t length, std::int32_t order) {
  return std::int64_t{length} - order + 1;
}

// Points entry i at text byte i.
void FillBlockPointers(const unsigned char* text, std::int64_t count,
                       const unsigned char** pointers);

// Sorts the pointers by the blocks of Patternlen bytes they address; for
// order 7 through the blocks' keys, with the pivot's key held during each
// partition and the blocks ahead of the cursors fetched early.
void SortBlockPointers(const unsigned char** pointers, std::int64_t count);

// Walks sorted pointers and hands `emit` each distinct block once, through
// the last pointer of its run of equals, in ascending order; stops at the
// first failure `emit` returns. `distinct` counts the blocks handed over.
template <typename Emit>
Failure WalkDistinctBlocks(const unsigned char* const* pointers, std::int64_t count,
                           std::int32_t order, Emit&& emit, std::int64_t* distinct) {
  *distinct = 0;
  const auto block_length = static_cast<std::size_t>(order);
  for (std::int64_t k = 1; k < count; ++k) {
    if (std::memcmp(pointers[k - 1], pointers[k], block_length) != 0) {
      const Failure step = emit(pointers[k - 1]);
      if (!Succeeded(step)) return step;
      ++*distinct;
    }
  }
  if (count >= 1) {  // the last run ends with the array
    const Failure step = emit(pointers[count - 1]);
    if (!Succeeded(step)) return step;
    ++*distinct;
  }
  return Succeed();
}

// The census itself works on keys (block_keys.h): entry i of the array
// holds the block at text byte i, not its address. Sorting the keys makes
// the very comparisons, with the same outcomes, and the same exchanges as
// sorting the pointers, so it leaves the same sequence of blocks; but a
// comparison reads two integers in the array instead of two blocks spread
// over the text, and so waits for memory far less. Orders 1 to 8.

// Sets entry i to the key of the block of `order` at text byte i.
void FillBlockKeys(const unsigned char* text, std::int64_t count, std::int32_t order,
                   std::uint64_t* keys);

// Sorts the keys of blocks of `order` with the block sort.
void SortBlockKeys(std::uint64_t* keys, std::int64_t count, std::int32_t order);

// As WalkDistinctBlocks, over sorted keys: `emit` gets each distinct block
// once, as its `order` bytes, in ascending order; the bytes it is handed
// last only until it returns.
template <typename Emit>
Failure WalkDistinctKeys(const std::uint64_t* keys, std::int64_t count, std::int32_t order,
                         Emit&& emit, std::int64_t* distinct) {
  *distinct = 0;
  unsigned char block[kMaxKeyOrder];
  for (std::int64_t k = 0; k < count; ++k) {
    if (k + 1 < count && keys[k] == keys[k + 1]) continue;  // not the last of its run
    KeyToBlock(keys[k], order, block);
    const Failure step = emit(static_cast<const unsigned char*>(block));
    if (!Succeeded(step)) return step;
    ++*distinct;
  }
  return Succeed();
}

// What the container saves against the text for `order`: the text less the
// pool, a triad per whole block and the literal bytes.
std::int32_t CensusGain(std::int32_t length, std::int32_t order, std::int32_t distinct);

// The census as the program runs it, printing its lines, in two steps so
// that the caller can check its output's place between them.
// The pool file stays open and locked (see AcquirePoolFile) until the
// encoder has read it back, or the caller releases `pool` on a failure.
struct CensusResult {
  std::int32_t best_order = 0;
  std::int32_t length = 0;  // Strnglen
  std::FILE* pool = nullptr;
};

// Loads the text from `input` (and closes it) into `text`, its length into
// result->length. Refuses, before anything is read, an input that is the
// pool file itself and a pool file that can be seen to be unusable.
Failure LoadCensusText(std::FILE* input, unsigned char* text, CensusResult* result);

// Surveys the orders of the loaded text, writes the pool file of each and
// picks the order with the largest gain.
Failure SurveyCensusOrders(const unsigned char* text, CensusResult* result);

}  // namespace tesserine
