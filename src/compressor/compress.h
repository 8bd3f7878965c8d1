// The compression path: a text in, its container and pool file out.
#pragma once

#include <cstdint>
#include <cstdio>

#include "compressor/census.h"
#include "formats/status.h"
#include "platform/permissions.h"

namespace tesserine {

// Compresses the text open on `input` (at its start) into `input_name` +
// ".QQ", with the pool file in the working folder, using the text buffer
// `text` of kTextBufferSize bytes; the container gets no wider access than
// `input_access`. Closes `input`; returns the exit status.
int Compress(std::FILE* input, unsigned char* text, const char* input_name,
             const InputAccess& input_access);

// The encoder half of Compress, after the census: writes the container
// `container_name` of the census's text from the pool file the census
// holds, checking that pool, and prints its lines; returns the exit status.
// Closes the census's pool file.
int RunEncoder(const CensusResult& census, const unsigned char* text, const char* container_name,
               const InputAccess& input_access);

// The longest container a text of `length` bytes can have: every block
// distinct. 0 for a text too short to compress.
std::int64_t ContainerCapacity(std::int32_t length);

// The same census and encoder in memory, without files: writes the
// container of the `length` bytes at `text` (6 to 402,653,184) into
// `container`, which holds `capacity` bytes, and its length into
// `container_length`. Fails with kOutOfMemory for a shorter text or when
// its working buffers can't be allocated, kTooManyBlocks past 16,777,216
// distinct blocks, kContainerTooLarge when `capacity` is too small.
Failure CompressInMemory(const unsigned char* text, std::int32_t length, unsigned char* container,
                         std::int64_t capacity, std::int64_t* container_length);

}  // namespace tesserine
