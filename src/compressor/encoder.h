// The triad encoder: each whole block of the text as the index of its pool
// entry. The pool is sorted and holds each distinct block once; where it
// comes from is the caller's (the program reads it back from the pool
// file, the library writes it into the container first). Blocks are of the
// compression order, 7 bytes.
#pragma once

#include <cstddef>

#include "base/codec_status.h"

namespace tesserine {

// Whether `pool_length` bytes are a pool the encoder can index: whole
// entries of 7 bytes, and no more of them than a triad can address.
bool IsEncodablePool(std::size_t pool_length);

// Writes the triads of blocks first_block .. first_block + blocks - 1 of
// `text` to `out` (3 bytes each, least significant first), each found by
// a binary search over the `entries` entries of `pool`. Fails with
// kBlockNotInPool, its `found` the offset of the first block missing.
CodecResult EncodeTriads(const unsigned char* text, std::size_t first_block, std::size_t blocks,
                         const unsigned char* pool, std::size_t entries, unsigned char* out);

}  // namespace tesserine
