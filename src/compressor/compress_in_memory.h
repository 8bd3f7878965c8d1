// Compression from memory to memory, for the library: the census with the
// radix sort (block_radix_sort.h), then the pool and the triads written
// straight into the caller's container, each cut into contiguous slices
// for a set of workers. The same bytes as the program writes for the text,
// for every worker count.
#pragma once

#include <cstddef>

#include "base/codec_status.h"
#include "compressor/census.h"
#include "platform/worker_threads.h"

namespace tesserine {

// Writes the container of the `length` bytes at `text` into `container`,
// which holds `capacity` bytes, and its length into `*container_length`.
// Every length the format takes is compressed, from 0 to kMaxTextLength; a
// text shorter than a block has an empty pool and only literal bytes.
// The container's length is known before a byte is written: a smaller
// capacity is refused whole with kBufferTooSmall, and `*container_length`
// then tells the capacity that would do. Fails with kTextTooLarge past
// kMaxTextLength, kOutOfMemory when the keys (8 bytes per block, kept in
// `store` when one is given, and freed before the return otherwise) or the
// sort's memory are denied, and kTooManyBlocks past kMaxPoolEntries
// distinct blocks. Runs on `workers` (nullptr: the calling thread alone).
// The pool is written into the container itself, where the triad search
// reads it, so nothing else of the text's size is held.
// LargestContainerLength (container_writer.h) is always enough.
CodecResult CompressInMemory(const unsigned char* text, std::size_t length,
                             unsigned char* container, std::size_t capacity,
                             std::size_t* container_length, WorkerThreads* workers = nullptr,
                             KeyStore* store = nullptr);

}  // namespace tesserine
