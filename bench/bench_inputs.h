// What the benchmarks of both programs start from: the benchmark text in a
// warm large buffer and its container as tesserine_compress makes it, the
// bytes that every other compression must match and that every restore
// reads. Buffers are taken as the program takes them: from
// AllocateLargeBuffer (huge pages where the kernel grants them), and
// written once before any timing, so that no timed loop takes a page fault.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

namespace tesserine_bench {

// Where a container's payload begins: after its 270-byte header and 9
// bytes of fields (tesserine.h).
inline constexpr std::size_t kPayloadOffset = 279;

// A buffer of `size` bytes from AllocateLargeBuffer, zeroed when made: the
// zeroing faults every page in, so that later loops run on mapped memory.
class WarmBuffer {
 public:
  explicit WarmBuffer(std::size_t size);

  unsigned char* data() { return bytes_.get(); }
  const unsigned char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct FreeBytes {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<unsigned char[], FreeBytes> bytes_;
  std::size_t size_;
};

struct BenchInputs {
  WarmBuffer text{0};       // the N bytes of the benchmark text, nothing after them
  WarmBuffer container{0};  // tesserine_compress's container of it
  std::size_t text_size = 0;
  std::size_t container_size = 0;
  std::string refused;  // why the text has no container; empty when it has one
};

// Made on first use and kept for the whole run.
const BenchInputs& SharedInputs();

// The shared inputs, or nullptr with the benchmark of `state` skipped when
// the text has no container.
const BenchInputs* InputsOrSkip(benchmark::State& state);

// Stops the run unless the `size` bytes at `restored` are the text; `who`
// names the restore in the message.
void CheckRestoredText(const unsigned char* restored, std::size_t size, const std::string& who);

// The same for a container against tesserine_compress's.
void CheckSameContainer(const unsigned char* container, std::size_t size, const std::string& who);

}  // namespace tesserine_bench
