// The peers as their users get random access: the text cut into
// independent frames of a fixed size (64 KiB or 4 KiB), each compressed on
// its own before any timing, by LZ4 (LZ4_compress_default) or by zstd
// (ZSTD_compress at level 3); a read of a range decodes every frame that
// covers it, whole, into a scratch frame, and copies the range's bytes out
// of it, as a frame must be decoded from its start.
#pragma once

#include <zstd.h>

#include <cstddef>
#include <vector>

#include "bench_inputs.h"

namespace tesserine_bench {

enum class FrameCodec { kLz4, kZstd };

struct FramedText {
  FrameCodec codec = FrameCodec::kLz4;
  std::size_t frame_size = 0;
  std::size_t text_size = 0;
  // Frame i's compressed bytes at data + at[i], size[i] of them.
  WarmBuffer data{0};
  std::vector<std::size_t> at, size;
  WarmBuffer scratch{0};           // one decoded frame
  ZSTD_DCtx* zstd_context = nullptr;  // kept from read to read, as a user keeps one
};

// `inputs`' text in frames of `frame_size` bytes, compressed by `codec`.
FramedText MakeFramedText(const BenchInputs& inputs, FrameCodec codec, std::size_t frame_size);

void FreeFramedText(FramedText* framed);

// Bytes offset .. offset + length - 1 of the text into `out`, from the
// frames that cover them; false when a frame does not decode to its length.
bool ReadFramedRange(FramedText* framed, std::size_t offset, std::size_t length,
                     unsigned char* out);

// All frames' compressed bytes: the ratio with the frames' own overhead.
std::size_t FramedBytes(const FramedText& framed);

}  // namespace tesserine_bench
