// The block census: every block of the compression order in the text, as a
// key (block_keys.h), sorted with the block sort; each distinct block then
// goes once, ascending, to the pool.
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

namespace tesserine {

// Compression takes the blocks of this one order.
inline constexpr std::int32_t kCompressionOrder = kKeyOrder;

// The number of blocks of `order` in a text: one per offset at which a whole
// block fits; negative for a text shorter than order - 1 bytes.
inline std::int64_t BlockCount(std::int32_t length, std::int32_t order) {
  return std::int64_t{length} - order + 1;
}

// The key array for `count` blocks (8 bytes each, at least one page even
// for none), untouched; nullptr for a negative count or when memory is
// denied. Release with std::free.
std::uint64_t* AllocateBlockKeys(std::int64_t count);

// Sets entry i to the key of the block at text byte i, for `count` blocks.
void FillBlockKeys(const unsigned char* text, std::int64_t count, std::uint64_t* keys);

// Sorts the keys with the block sort; `progress` hears how many keys are in
// their final places.
void SortBlockKeys(std::uint64_t* keys, std::int64_t count, ProgressHook progress = {});

// True for the last key of a run of equal keys among `count` sorted keys:
// the one that stands for its block.
inline bool EndsRun(const std::uint64_t* keys, std::int64_t count, std::int64_t k) {
  return k + 1 == count || keys[k] != keys[k + 1];
}

// How many distinct blocks the sorted keys hold.
std::int64_t CountDistinctKeys(const std::uint64_t* keys, std::int64_t count);

// The same count for the keys from `first` to `end` of the `count` sorted
// ones: a key counts where its run of equal keys ends.
std::int64_t CountDistinctKeysIn(const std::uint64_t* keys, std::int64_t count,
                                 std::int64_t first, std::int64_t end);

// Writes each distinct block of the sorted keys once, ascending, to `pool`,
// in runs of whole blocks; `distinct` counts the blocks written. Stops at
// the first failure of the sink. `progress` hears how many of the keys
// have been gone through.
Failure WriteDistinctBlocks(const std::uint64_t* keys, std::int64_t count, const ByteSink& pool,
                            std::int64_t* distinct, ProgressHook progress = {});

// What the container saves against the text for `order`: the text less the
// pool, a triad per whole block and the literal bytes.
std::int32_t CensusGain(std::int32_t length, std::int32_t order, std::int32_t distinct);

}  // namespace tesserine
