/*
 * Cuts the benchmark text into frames of a fixed size, compresses each on its own with LZ4 or
 * zstd, and reads back ranges by decoding the frames that cover them. MakeFramedText lays out one
 * slot per frame, fills the slots in parallel and makes the scratch buffer and zstd context that
 * later reads reuse. ReadFramedRange decodes one whole frame at a time into that scratch and
 * copies out the wanted part, so two reads of one FramedText must not overlap.
 */
#include "ranges_frames.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "platform/worker_threads.h"

namespace tesserine_bench {
namespace {

constexpr int kZstdLevel = 3;

// The last frame may be short: 10,000 bytes in frames of 4,096 leave 1,808 for frame 2. A frame
// past the end would wrap the unsigned subtraction.
std::size_t FrameLength(const FramedText& framed, std::size_t frame) {
  return std::min(framed.frame_size, framed.text_size - frame * framed.frame_size);
}

std::size_t BoundOf(FrameCodec codec, std::size_t length) {
  if (codec == FrameCodec::kZstd) return ZSTD_compressBound(length);
  return static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(length)));
}

// The frame's compressed length into the room at `to`; 0 on a failure.
std::size_t CompressFrame(FrameCodec codec, const unsigned char* from, std::size_t length,
                          unsigned char* to, std::size_t room) {
  if (codec == FrameCodec::kZstd) {
    const std::size_t made = ZSTD_compress(to, room, from, length, kZstdLevel);
    return ZSTD_isError(made) ? 0 : made;
  }
  const int made = LZ4_compress_default(reinterpret_cast<const char*>(from),
                                        reinterpret_cast<char*>(to), static_cast<int>(length),
                                        static_cast<int>(room));
  return made > 0 ? static_cast<std::size_t>(made) : 0;
}

// Frame `frame` whole into the scratch; false unless it decodes to its length.
bool DecodeFrame(FramedText* framed, std::size_t frame) {
  const std::size_t length = FrameLength(*framed, frame);
  const unsigned char* from = framed->data.data() + framed->at[frame];
  if (framed->codec == FrameCodec::kZstd) {
    const std::size_t made = ZSTD_decompressDCtx(framed->zstd_context, framed->scratch.data(),
                                                 length, from, framed->size[frame]);
    return !ZSTD_isError(made) && made == length;
  }
  const int made = LZ4_decompress_safe(reinterpret_cast<const char*>(from),
                                       reinterpret_cast<char*>(framed->scratch.data()),
                                       static_cast<int>(framed->size[frame]),
                                       static_cast<int>(length));
  // The sign is tested first, as LZ4 reports malformed input with a negative number.
  return made >= 0 && static_cast<std::size_t>(made) == length;
}

}  // namespace

FramedText MakeFramedText(const BenchInputs& inputs, FrameCodec codec, std::size_t frame_size) {
  FramedText framed;
  framed.codec = codec;
  framed.frame_size = frame_size;
  framed.text_size = inputs.text_size;
  const std::size_t frames = (inputs.text_size + frame_size - 1) / frame_size;
  std::size_t room = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    // Slots are spaced by worst-case size, so their places are known before anything is compressed
    // and the workers write to disjoint memory.
    framed.at.push_back(room);
    room += BoundOf(codec, FrameLength(framed, i));
  }
  framed.data = WarmBuffer(room);
  framed.size.assign(frames, 0);
  // Compressed on every CPU: a text of 100 MB is 25,600 frames of 4 KiB.
  tesserine::WorkerThreads* workers = tesserine::StartWorkerThreads(0);
  tesserine::ForEachTask(workers, frames, [&](std::size_t i) {
    const std::size_t length = FrameLength(framed, i);
    framed.size[i] = CompressFrame(codec, inputs.text.data() + i * frame_size, length,
                                   framed.data.data() + framed.at[i], BoundOf(codec, length));
  });
  tesserine::StopWorkerThreads(workers);
  // CompressFrame's 0 marks a failure, looked for once the workers have stopped.
  for (const std::size_t size : framed.size)
    if (size == 0) StopBench("a frame of the text did not compress");
  framed.scratch = WarmBuffer(frame_size);
  if (codec == FrameCodec::kZstd) {
    framed.zstd_context = ZSTD_createDCtx();
    if (framed.zstd_context == nullptr) StopBench("ZSTD_createDCtx failed");
  }
  return framed;
}

void FreeFramedText(FramedText* framed) {
  ZSTD_freeDCtx(framed->zstd_context);
  framed->zstd_context = nullptr;
}

bool ReadFramedRange(FramedText* framed, std::size_t offset, std::size_t length,
                     unsigned char* out) {
  const std::size_t end = offset + length;
  // With frames of 4,096, 200 bytes at offset 4,000 take 96 from frame 0, then 104 from frame 1.
  // The range must lie within the text.
  for (std::size_t at = offset; at < end;) {
    const std::size_t frame = at / framed->frame_size;
    if (!DecodeFrame(framed, frame)) return false;
    const std::size_t frame_start = frame * framed->frame_size;
    const std::size_t stop = std::min(end, frame_start + FrameLength(*framed, frame));
    std::memcpy(out + (at - offset), framed->scratch.data() + (at - frame_start), stop - at);
    at = stop;
  }
  return true;
}

// Sums the compressed lengths, not the size of the data buffer, which also holds the unused ends
// of the slots.
std::size_t FramedBytes(const FramedText& framed) {
  std::size_t total = 0;
  for (const std::size_t size : framed.size) total += size;
  return total;
}

}  // namespace tesserine_bench
