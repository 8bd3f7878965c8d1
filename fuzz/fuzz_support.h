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

// An AllocateExactly buffer that frees itself when it goes out of scope, so
// that a check with several ways out needs no std::free on each.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::size_t size) : bytes_(AllocateExactly(size)), size_(size) {}
  ~ExactBuffer() { std::free(bytes_); }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;

  unsigned char* data() { return bytes_; }
  const unsigned char* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  bool GuardIntact() const { return tesserine_fuzz::GuardIntact(bytes_, size_); }

  // A buffer filled with kUntouchedByte shows whether a call that promises
  // to write nothing wrote anything.
  void FillUntouched() {
    if (size_ != 0) std::memset(bytes_, kUntouchedByte, size_);  // a 0-byte buffer may be null
  }
  bool Untouched() const {
    for (std::size_t i = 0; i < size_; ++i)
      if (bytes_[i] != kUntouchedByte) return false;
    return GuardIntact();
  }

  static constexpr unsigned char kUntouchedByte = 0x5A;

 private:
  unsigned char* bytes_;
  std::size_t size_;
};

}  // namespace tesserine_fuzz
