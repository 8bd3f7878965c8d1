// The memory of the rebuild benchmarks, taken as the program takes it: every
// buffer from AllocateLargeBuffer (huge pages where the kernel grants them)
// and written once before any timing, so that no timed loop takes a page
// fault. The benchmark text's container is made once per run with
// CompressInMemory and its payload laid out as the program's reader lays it
// out; every rebuild benchmark reads that one payload.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "formats/container.h"

namespace tesserine_bench {

// Bytes kept after every rebuilt text: the 8-byte copy of the last block
// writes up to 8 - R bytes past it, and the literal bytes overwrite them
// only when there are that many.
inline constexpr std::size_t kRebuildSlack = 8;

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

struct RebuildPayload {
  tesserine::ContainerFields fields;
  WarmBuffer pool_buffer{0};  // PoolBufferNeed(fields) bytes: pool, triads, literals, slack
  std::string refused;        // why the text has no container; empty when it has one
};

// The benchmark text's container payload, made on first use and kept for
// the whole run.
const RebuildPayload& SharedPayload();

// The shared payload, or nullptr with the benchmark of `state` skipped when
// the text has no container.
const RebuildPayload* PayloadOrSkip(benchmark::State& state);

// The text's length N, and the number of its triads.
std::size_t TextLength(const RebuildPayload& payload);
std::int64_t TriadsOf(const RebuildPayload& payload);

// Stops the run unless `rebuilt` holds the benchmark text; `who` names the
// rebuild in the message.
void CheckRebuiltText(const unsigned char* rebuilt, const std::string& who);

}  // namespace tesserine_bench
