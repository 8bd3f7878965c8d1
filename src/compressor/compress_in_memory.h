// Compression from memory to memory: the census, the encoder and the
// container writer that the program runs, with a memory buffer as the
// destination instead of files, and no pool file.
#pragma once

#include <cstdint>

#include "base/failure.h"

namespace tesserine {

// Writes the container of the `length` bytes at `text` into `container`,
// which holds `capacity` bytes, and its length into `container_length`; the
// same bytes as the program writes for that text. A capacity below the
// container's length is refused before a byte is written. Fails with
// kTextTooShort below 6 bytes, kInputTooLarge past 402,653,184,
// kOutOfMemory when its working memory (8 bytes per block for the keys,
// then 7 per distinct block for the pool) is denied, kTooManyBlocks past
// 16,777,216 distinct blocks, and kContainerTooLarge (`found` the
// container's length) when `capacity` is too small.
// LargestContainerLength (container_writer.h) is always enough.
Failure CompressInMemory(const unsigned char* text, std::int64_t length, unsigned char* container,
                         std::int64_t capacity, std::int64_t* container_length);

}  // namespace tesserine
