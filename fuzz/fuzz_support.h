// What the fuzz harnesses share.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace tesserine_fuzz {

// A broken promise: say which and abort, so that the fuzzer keeps the input.
[[noreturn]] inline void Stop(const char* what) {
  std::fprintf(stderr, "tesserine fuzz: %s\n", what);
  std::abort();
}

// The last `need` bytes of one buffer kept for the whole run. A pool buffer
// for orders up to 8 must cover 2^24 entries (about 128 MiB); allocating and
// poisoning that much for every input would make the fuzzer crawl. Placing
// the bytes at the buffer's very end keeps AddressSanitizer's check of any
// read past them.
inline unsigned char* EndOfSharedBuffer(std::size_t need) {
  static unsigned char* buffer = nullptr;
  static std::size_t capacity = 0;
  if (need > capacity) {
    std::free(buffer);
    capacity = need + (std::size_t{1} << 20);
    buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (buffer == nullptr) Stop("the shared buffer can't be allocated");
  }
  return buffer + (capacity - need);
}

}  // namespace tesserine_fuzz
