// What the fuzz harnesses share: a loud stop for a broken promise, and
// buffers of exactly the size a harness hands to the code under test.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tesserine_fuzz {

// A broken promise: say which and abort, so that the fuzzer keeps the input.
[[noreturn]] inline void Stop(const char* what) {
  std::fprintf(stderr, "tesserine fuzz: %s\n", what);
  std::abort();
}

// Under AddressSanitizer a buffer ends where its allocation ends, so that
// the sanitizer reports the first byte read or written past it. Without it
// (the replay drivers in an ordinary build) a guard of known bytes follows
// the buffer instead, and GuardIntact tells whether a write reached it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kGuardBytes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kGuardBytes = 0;
#else
inline constexpr std::size_t kGuardBytes = 64;
#endif
#else
inline constexpr std::size_t kGuardBytes = 64;
#endif

inline constexpr unsigned char kGuardByte = 0xA5;

// A buffer of `size` bytes, allocated for one input (a size of 0 is a valid
// allocation of no bytes), followed by the guard when there is one. Release
// with std::free.
inline unsigned char* AllocateExactly(std::size_t size) {
  auto* buffer = static_cast<unsigned char*>(std::malloc(size + kGuardBytes));
  if (buffer == nullptr && size + kGuardBytes != 0) Stop("a buffer can't be allocated");
  if (kGuardBytes != 0) std::memset(buffer + size, kGuardByte, kGuardBytes);
  return buffer;
}

// Whether the guard after the `size` bytes of an AllocateExactly buffer
// still holds its bytes; always true under AddressSanitizer, which has
// already stopped the run at any write past the buffer.
inline bool GuardIntact(const unsigned char* buffer, std::size_t size) {
  for (std::size_t i = 0; i < kGuardBytes; ++i)
    if (buffer[size + i] != kGuardByte) return false;
  return true;
}

}  // namespace tesserine_fuzz
