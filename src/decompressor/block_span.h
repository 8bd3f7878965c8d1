// Whole blocks of a text rebuilt from a container's payload into the place
// a caller gives: the part that the whole rebuild and a range's rebuild
// share. The buffer contract is rebuild.h's; here `to` is where the span's
// first block goes, and `room` the bytes that may be written from there.
#pragma once

#include <cstddef>

#include "formats/container.h"
#include "platform/worker_threads.h"

namespace tesserine {

// Rebuilds blocks first .. end - 1 to `to` on, writing nothing at or past
// `to + room` (room >= (end - first) * R): the wide loop takes the blocks
// whose loads stay inside the `readable` bytes of the payload and whose
// stores end by `to + room`, exact copies the rest. Threads may run spans
// side by side, each within its own room. False at a damaged index; what
// lies past the span within the room, where the wide stores reach, is the
// caller's to write afterwards.
bool RebuildSpan(const ContainerFields& fields, const unsigned char* payload,
                 std::size_t readable, std::size_t first, std::size_t end, unsigned char* to,
                 std::size_t room);

// RebuildSpan spread over the workers (nullptr: the calling thread alone)
// in up to kSlicesPerWorker contiguous slices per worker, none of fewer
// than `fewest_blocks`: a short span stays on the calling thread. Each
// slice is written by one thread alone, which faults its pages; a slice's
// stores end at its last block, the last slice's at `to + room`. False
// when any slice met a damaged index.
bool RebuildSpanSliced(const ContainerFields& fields, const unsigned char* payload,
                       std::size_t readable, std::size_t first, std::size_t end,
                       unsigned char* to, std::size_t room, WorkerThreads* workers,
                       std::size_t fewest_blocks);

// The first triad of blocks first .. end - 1, in text order, that names no
// pool entry: the cold scan after the copies stopped, so that a failure
// names the same triad whichever slice met damage first. Should none be
// left (the triads changed meanwhile, as a mapped file may), the pool's
// entry count, the smallest index that names no entry.
std::size_t FirstDamagedTriad(const ContainerFields& fields, const unsigned char* payload,
                              std::size_t first, std::size_t end);

}  // namespace tesserine
