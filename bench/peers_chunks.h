// The peers as a user runs them on every core: the text cut into
// kChunksPerThread x W independent chunks for W threads, each chunk
// compressed once, on its own, by LZ4 (LZ4_compress_default) and by zstd
// (ZSTD_compress at level 3) before any timing, and the chunks decoded side
// by side on a worker set of W threads (the library's own, from
// platform/worker_threads.h, the kind a context of W threads holds); and a
// parallel memcpy of the text, the same chunks copied side by side on the
// same workers. Every decoded chunk is checked to be as long as its piece of
// the text, and the whole output to be the text.
#pragma once

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_inputs.h"
#include "bench_support.h"

namespace tesserine {
struct WorkerThreads;
}

namespace tesserine_bench {

inline constexpr std::size_t kChunksPerThread = 4;

// What a chunked contender does.
enum ChunkedKind : std::size_t { kLz4Chunks, kZstdChunks, kCopyChunks, kChunkedKinds };

struct ChunkedPeers {
  tesserine::WorkerThreads* workers = nullptr;
  unsigned threads = 0;
  std::size_t text_size = 0;
  std::size_t chunks = 0;
  // Each kind's data: chunk i's bytes at at[i], size[i] of them.
  WarmBuffer lz4_data{0};
  std::vector<std::size_t> lz4_at, lz4_size;
  WarmBuffer zstd_data{0};
  std::vector<std::size_t> zstd_at, zstd_size;
  std::vector<ZSTD_DCtx*> zstd_contexts;  // one per chunk
  // What the last run made of each chunk: its length, or -1 for an error.
  std::vector<std::int64_t> made;
};

// The chunks of `inputs`' text for a worker set of `size`, compressed.
ChunkedPeers MakeChunkedPeers(const BenchInputs& inputs, const ContextSize& size);

// Ends the worker set and frees the decoders.
void FreeChunkedPeers(ChunkedPeers* peers);

// Decodes every chunk of `kind` into `out` (N bytes) side by side; a
// kCopyChunks run copies the chunks of `text` instead.
void RunChunked(ChunkedPeers* peers, ChunkedKind kind, const unsigned char* text,
                unsigned char* out);

// Stops the run unless the last run of `kind` wrote the text to `out`.
void CheckChunked(const ChunkedPeers& peers, ChunkedKind kind, const unsigned char* out);

// The compressed bytes of `kind`, all chunks together: the ratio with the
// chunks' overhead.
std::size_t ChunkedBytes(const ChunkedPeers& peers, ChunkedKind kind);

}  // namespace tesserine_bench
