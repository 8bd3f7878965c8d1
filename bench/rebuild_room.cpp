/*
 * Compresses the benchmark text on the first request and hands that one payload to every later
 * caller. A failed compression is recorded in `refused`, which PayloadOrSkip turns into a skipped
 * benchmark, while a denied buffer or a wrongly rebuilt text ends in StopBench.
 */
#include "rebuild_room.h"

#include <cstdint>
#include <cstring>

#include "bench_support.h"
#include "bench_text.h"
#include "compressor/compress_in_memory.h"
#include "compressor/container_writer.h"
#include "decompressor/rebuild.h"
#include "platform/large_buffer.h"

namespace tesserine_bench {
namespace {

RebuildPayload MakePayload() {
  RebuildPayload payload;
  const BenchText& text = SharedText();
  WarmBuffer container(static_cast<std::size_t>(tesserine::LargestContainerLength(text.length)));
  std::int64_t container_length = 0;
  const tesserine::Failure made =
      tesserine::CompressInMemory(text.bytes.data(), text.length, container.data(),
                                  static_cast<std::int64_t>(container.size()), &container_length);
  // After either refusal `pool_buffer` still has size 0, so `refused` must be looked at before the
  // other members.
  if (made.status == tesserine::Status::kTooManyBlocks) {
    payload.refused = "the text has more distinct blocks than a triad can address";
    return payload;
  }
  if (!tesserine::Succeeded(made)) {
    payload.refused = "CompressInMemory failed";
    return payload;
  }
  // Decoded first, because the buffer's size and the copy's length both come from the fields.
  payload.fields = tesserine::DecodeContainerFields(container.data() + tesserine::kHeaderLength);
  payload.pool_buffer =
      WarmBuffer(static_cast<std::size_t>(tesserine::PoolBufferNeed(payload.fields)));
  std::memcpy(payload.pool_buffer.data(), container.data() + tesserine::kPrefixLength,
              static_cast<std::size_t>(tesserine::PayloadLength(payload.fields)));
  return payload;
}

}  // namespace

WarmBuffer::WarmBuffer(std::size_t size)
    : bytes_(tesserine::AllocateLargeBuffer(size)), size_(size) {
  // The `pool_buffer{0}` of every new payload passes here too, so a null result for 0 bytes would
  // also stop the run.
  if (bytes_ == nullptr)
    StopBench("a large buffer of " + GroupThousands(static_cast<std::int64_t>(size)) +
              " bytes was denied");
  std::memset(bytes_.get(), 0, size);
}

const RebuildPayload& SharedPayload() {
  // Built by the first call, which bears the whole compression, so make that call before any
  // timing starts.
  static const RebuildPayload payload = MakePayload();
  return payload;
}

std::size_t TextLength(const RebuildPayload& payload) {
  return static_cast<std::size_t>(payload.fields.original_size);
}

std::int64_t TriadsOf(const RebuildPayload& payload) {
  return tesserine::TriadCount(payload.fields);
}

void CheckRebuiltText(const unsigned char* rebuilt, const std::string& who) {
  const BenchText& text = SharedText();
  // Compares N bytes only; slack after the text may hold anything.
  if (std::memcmp(rebuilt, text.bytes.data(), static_cast<std::size_t>(text.length)) != 0)
    StopBench(who + " restored another text than the one compressed");
}

const RebuildPayload* PayloadOrSkip(benchmark::State& state) {
  const RebuildPayload& payload = SharedPayload();
  if (payload.refused.empty()) return &payload;
  state.SkipWithError(payload.refused.c_str());
  return nullptr;
}

}  // namespace tesserine_bench
