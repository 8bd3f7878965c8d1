// The rebuild cut into contiguous slices of blocks for a set of workers.
#pragma once

#include <cstddef>

#include "base/failure.h"
#include "formats/container.h"
#include "platform/worker_threads.h"

namespace tesserine {

// Fewest blocks a slice is given: below this the hand-over to another
// thread costs more than the copies it would save.
inline constexpr std::int64_t kFewestBlocksPerSlice = std::int64_t{1} << 14;

// RebuildText on the workers: a few slices of blocks per worker, handed
// out as threads come free, none of fewer than `fewest_blocks` (kFewestBlocksPerSlice, or less to try the
// slicing on small containers), each written by one thread alone (its
// pages faulted by it), each slice's last blocks copied exactly so that no
// store crosses into the next slice. The same text and the same failure
// status as RebuildText for every worker count.
Failure RebuildTextOnWorkers(const ContainerFields& fields, const unsigned char* payload,
                             std::size_t readable, unsigned char* text, std::size_t text_capacity,
                             WorkerThreads* workers, std::int64_t fewest_blocks);

}  // namespace tesserine
