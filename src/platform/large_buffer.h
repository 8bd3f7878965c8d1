// Large buffers: allocated at a huge-page boundary, in whole huge pages.
#pragma once

#include <cstddef>

namespace tesserine {

// The boundary and granule of large buffers: the size of a huge page on
// x86-64 and arm64 Linux.
inline constexpr std::size_t kLargePageSize = std::size_t{2} << 20;

// Allocates at least `size` bytes. From one large page up, they are rounded
// up to whole large pages at a large-page boundary, and the kernel is asked
// to back them with huge pages where it can: one page fault per 2 MiB
// instead of per 4 KiB, and far fewer TLB misses when the buffer is read at
// random. A smaller buffer is a plain allocation (of at least one byte).
// Nothing is touched here; pages cost memory once written. Returns nullptr
// when the memory is denied. Release with std::free.
unsigned char* AllocateLargeBuffer(std::size_t size);

}  // namespace tesserine
