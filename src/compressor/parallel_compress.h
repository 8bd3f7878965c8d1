// Compression from memory to memory on a set of workers: the keys sorted by
// the radix sort (block_radix_sort.h), then the pool and the triads written
// straight into the caller's container, each cut into contiguous slices.
// The same bytes as CompressInMemory for every worker count.
#pragma once

#include <cstdint>

#include "base/failure.h"
#include "platform/worker_threads.h"

namespace tesserine {

// Key memory that a caller keeps from one compression to the next, so that
// texts of a like size meet warm pages. Starts empty.
struct KeyStore {
  std::uint64_t* keys = nullptr;
  std::int64_t capacity = 0;  // keys it holds room for
};

// Frees the store's memory and leaves it empty.
void ReleaseKeyStore(KeyStore* store);

// CompressInMemory's job with its results and failures, on `workers`
// (nullptr: the calling thread alone). The keys (8 bytes per block) live
// in `store` when one is given, and in memory freed before the return
// otherwise. The pool is written into the container itself, where the
// triad search reads it, so nothing else of the text's size is held.
Failure CompressOnWorkers(const unsigned char* text, std::int64_t length,
                          unsigned char* container, std::int64_t capacity,
                          std::int64_t* container_length, WorkerThreads* workers,
                          KeyStore* store);

}  // namespace tesserine
