// The library's sort of the block keys: the keys are made straight into
// buckets of their first two bytes, a bucket too large for one thread is
// split by its next byte in place, and the buckets are then sorted side by
// side on a set of workers.
//
// Keys are the blocks' own values (block_keys.h), so every correct sort of
// them is the same sequence, and the pool and container made from it are
// the bytes that the program's Quicksort gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/worker_threads.h"

namespace tesserine {

// Sets keys[0 .. count - 1] to the keys of the blocks at text bytes 0 ..
// count - 1, ascending, on `workers` (nullptr: the calling thread alone).
// Working memory beside the keys: a 256 KiB table of counts per slice of
// the text (one slice per worker) and lists of the buckets, 16 bytes a
// bucket (two lists of up to 65,536 buckets each while large ones are
// split: 2 MiB at most, and more only for the sub-ranges of buckets split).
// A text of fewer than 65,536 blocks takes none of it. Returns false, the
// keys unspecified and nothing held, when that memory is denied.
bool SortBlockKeysOnWorkers(const unsigned char* text, std::size_t count, std::uint64_t* keys,
                            WorkerThreads* workers);

}  // namespace tesserine
