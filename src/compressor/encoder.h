// The triad encoder: each whole block of the text as the index of its pool
// entry. The pool is sorted and holds each distinct block once; where it
// comes from is the caller's (the program reads it back from the pool
// file, the library writes it into the container first).
#pragma once

#include <cstdint>

#include "base/failure.h"

namespace tesserine {

inline constexpr std::int32_t kNoBlockIndex = -1;

// The index of the pool entry equal to the `order` bytes at `block`, by
// binary search over `entries` sorted entries; kNoBlockIndex when there is
// none (an empty pool included). Reads nothing outside the pool.
std::int32_t FindBlockIndex(const unsigned char* block, const unsigned char* pool,
                            std::int32_t entries, std::int32_t order);

// A pool read back must be whole entries of the order, and no more of them
// than a triad can address; otherwise kPoolFileDamaged.
Failure CheckPoolForOrder(std::int64_t pool_length, std::int32_t order);

// Writes the triads of blocks first_block .. first_block + blocks - 1 of
// `text` to `out` (3 bytes each, least significant first). Fails with
// kBlockNotInPool, its `found` the offset of the first missing block.
Failure EncodeTriads(const unsigned char* text, std::int64_t first_block, std::int64_t blocks,
                     std::int32_t order, const unsigned char* pool, std::int32_t entries,
                     unsigned char* out);

}  // namespace tesserine
