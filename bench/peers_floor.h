// The gather floor of the one-thread restore, over the container as the
// library's caller holds it: the pool at container + 279, then the triads,
// and not a byte of slack after them. The floor makes the restore's pool
// loads in the restore's order (GatherBlocksAhead of rebuild_loops.h: three
// triads a pass, prefetched kPrefetchPasses passes ahead) and nothing else.
// As the library's wide loop does, it stops where a 4-byte triad load would
// pass the container's end and takes the last triads with exact loads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesserine_bench {

struct ContainerGather {
  const unsigned char* pool = nullptr;
  const unsigned char* triads = nullptr;
  int order = 0;
  std::int64_t entries = 0;
  std::int64_t count = 0;       // triads
  std::int64_t wide_count = 0;  // the first triads, those the wide loads may take
};

// The gather of the `size`-byte container at `container`; stops the run
// when the library refuses its fields or its order is above 8.
ContainerGather GatherOfContainer(const unsigned char* container, std::size_t size);

// The floor: every entry's 8 bytes (the exact R for the last few triads)
// folded into a sum, so that no load can be dropped.
std::uint64_t GatherFloorSum(const ContainerGather& gather);

// The same sum the plain way, one triad after the other with exact loads
// and every index checked, to check the floor against.
std::uint64_t PlainGatherSum(const ContainerGather& gather);

}  // namespace tesserine_bench
