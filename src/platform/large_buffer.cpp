#include "platform/large_buffer.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tesserine {

unsigned char* AllocateLargeBuffer(std::size_t size) {
  // Below one huge page there is nothing for the kernel to back with one,
  // and rounding up would cost a whole 2 MiB for a small text's keys.
  if (size < kLargePageSize) return static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
  if (size > static_cast<std::size_t>(-1) - kLargePageSize) return nullptr;
  const std::size_t pages = (size + kLargePageSize - 1) / kLargePageSize;
  const std::size_t rounded = pages * kLargePageSize;
  void* buffer = std::aligned_alloc(kLargePageSize, rounded);
  if (buffer == nullptr) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only: where huge pages are off, the buffer simply keeps 4 KiB pages.
  madvise(buffer, rounded, MADV_HUGEPAGE);
#endif
  return static_cast<unsigned char*>(buffer);
}

}  // namespace tesserine
