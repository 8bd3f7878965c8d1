// Where the compressor's bytes go: the pool the census finds and the
// container the encoder writes. The compressor writes through a sink and
// never learns whether it is a file or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/failure.h"

namespace tesserine {

struct ByteSink {
  // Takes all `size` bytes or fails; a failure stops the writer.
  Failure (*write)(void* context, const unsigned char* bytes, std::size_t size);
  void* context;
};

inline Failure WriteToSink(const ByteSink& sink, const unsigned char* bytes, std::size_t size) {
  return sink.write(sink.context, bytes, size);
}

// A memory buffer of `capacity` bytes filled from its start. A write that
// would pass the capacity writes nothing and fails with kBufferTooSmall:
// `found` the bytes it would have needed, `limit` the capacity.
struct MemorySink {
  unsigned char* buffer;
  std::size_t capacity;
  std::size_t used = 0;
};

inline Failure WriteToMemory(void* context, const unsigned char* bytes, std::size_t size) {
  auto* memory = static_cast<MemorySink*>(context);
  if (size > memory->capacity - memory->used)
    return Fail(Status::kBufferTooSmall, static_cast<std::int64_t>(memory->used + size),
                static_cast<std::int64_t>(memory->capacity));
  if (size != 0) std::memcpy(memory->buffer + memory->used, bytes, size);
  memory->used += size;
  return Ok();
}

inline ByteSink SinkInto(MemorySink* memory) { return ByteSink{WriteToMemory, memory}; }

}  // namespace tesserine
