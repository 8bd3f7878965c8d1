// The rebuild's blocks cut into contiguous slices for a set of workers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/failure.h"
#include "formats/container.h"
#include "platform/worker_threads.h"

namespace tesserine {

// Slices handed out to threads as they come free: a thread slowed by its
// misses or by a neighbour takes fewer, so that all end at about the same
// time.
inline constexpr std::int64_t kSlicesPerWorker = 4;

// Every block of the text (not the literal bytes) in `slices` slices (at
// most kSlicesPerWorker per worker), each written by one thread alone, its
// pages faulted by it, each slice's last blocks copied exactly so that no
// store crosses into the next slice, the last slice's stores within
// `text_capacity`. The first damaged slice's status stands for the whole.
Failure RebuildBlocksOnWorkers(const ContainerFields& fields, const unsigned char* payload,
                               std::size_t readable, unsigned char* text,
                               std::size_t text_capacity, std::int64_t slices,
                               WorkerThreads* workers);

}  // namespace tesserine
