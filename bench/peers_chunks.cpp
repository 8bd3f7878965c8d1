/*
 * Cuts a text into adjoining chunks, compresses each with LZ4 and zstd, then decodes or copies
 * them in parallel. MakeChunkedPeers comes first, then RunChunked, each run followed by its
 * CheckChunked, because the next run overwrites the shared `made`; FreeChunkedPeers comes last. A
 * task writes only its own chunk's slot and byte range, so the tasks take no lock. Failures inside
 * tasks are stored per chunk and examined after the parallel loop.
 */
#include "peers_chunks.h"

#include <lz4.h>

#include <cstring>
#include <string>

#include "platform/worker_threads.h"

namespace tesserine_bench {
namespace {

constexpr int kZstdLevel = 3;

std::size_t ChunkStart(const ChunkedPeers& peers, std::size_t chunk) {
  return tesserine::SliceStart(peers.text_size, peers.chunks, chunk);
}

// A difference of two starts, so the chunks adjoin with no gap or overlap however the division
// rounds. For the last chunk it asks for the start one past the end, which has to be text_size.
std::size_t ChunkLength(const ChunkedPeers& peers, std::size_t chunk) {
  return ChunkStart(peers, chunk + 1) - ChunkStart(peers, chunk);
}

// Room for each chunk's data at its bound: `bound(length)` bytes a chunk.
template <typename Bound>
std::size_t LayOutChunks(const ChunkedPeers& peers, Bound bound, std::vector<std::size_t>* at) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < peers.chunks; ++i) {
    // Offsets are appended, so `at` must arrive empty. Bounds of 100, 120 and 90 bytes give
    // offsets 0, 100 and 220, and a total of 310.
    at->push_back(total);
    total += bound(ChunkLength(peers, i));
  }
  return total;
}

void CompressLz4Chunks(const unsigned char* text, ChunkedPeers* peers) {
  // LZ4 takes its lengths as int, so a chunk's length must fit one.
  const auto bound = [](std::size_t n) {
    return static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(n)));
  };
  const std::size_t room = LayOutChunks(*peers, bound, &peers->lz4_at);
  peers->lz4_data = WarmBuffer(room);
  // Sized before the tasks start, so each can store into its own element without the vector
  // moving.
  peers->lz4_size.assign(peers->chunks, 0);
  tesserine::ForEachTask(peers->workers, peers->chunks, [&](std::size_t i) {
    const std::size_t length = ChunkLength(*peers, i);
    const int made = LZ4_compress_default(
        reinterpret_cast<const char*>(text + ChunkStart(*peers, i)),
        reinterpret_cast<char*>(peers->lz4_data.data() + peers->lz4_at[i]),
        static_cast<int>(length), LZ4_compressBound(static_cast<int>(length)));
    // Zero can mark a failure because even an empty input compresses to at least one byte.
    peers->lz4_size[i] = made > 0 ? static_cast<std::size_t>(made) : 0;
  });
  for (const std::size_t size : peers->lz4_size)
    if (size == 0) StopBench("LZ4_compress_default failed on a chunk");
}

void CompressZstdChunks(const unsigned char* text, ChunkedPeers* peers) {
  const std::size_t room = LayOutChunks(*peers, ZSTD_compressBound, &peers->zstd_at);
  peers->zstd_data = WarmBuffer(room);
  peers->zstd_size.assign(peers->chunks, 0);
  tesserine::ForEachTask(peers->workers, peers->chunks, [&](std::size_t i) {
    const std::size_t length = ChunkLength(*peers, i);
    // Holds either a size or a zstd error code, told apart by ZSTD_isError once the loop is over.
    peers->zstd_size[i] =
        ZSTD_compress(peers->zstd_data.data() + peers->zstd_at[i], ZSTD_compressBound(length),
                      text + ChunkStart(*peers, i), length, kZstdLevel);
  });
  for (const std::size_t size : peers->zstd_size)
    if (ZSTD_isError(size)) StopBench(std::string("ZSTD_compress failed on a chunk: ") +
                                      ZSTD_getErrorName(size));
}

// The output capacity is exactly the chunk's length, which keeps the decoder out of the next
// chunk's range, perhaps being written by another worker.
std::int64_t DecodeLz4Chunk(const ChunkedPeers& peers, std::size_t i, unsigned char* out) {
  const int made = LZ4_decompress_safe(
      reinterpret_cast<const char*>(peers.lz4_data.data() + peers.lz4_at[i]),
      reinterpret_cast<char*>(out + ChunkStart(peers, i)), static_cast<int>(peers.lz4_size[i]),
      static_cast<int>(ChunkLength(peers, i)));
  return made < 0 ? -1 : made;
}

// Context i serves chunk i alone, so no two tasks of a run share one. Error codes are huge
// unsigned values, folded here to -1.
std::int64_t DecodeZstdChunk(const ChunkedPeers& peers, std::size_t i, unsigned char* out) {
  const std::size_t made =
      ZSTD_decompressDCtx(peers.zstd_contexts[i], out + ChunkStart(peers, i),
                          ChunkLength(peers, i), peers.zstd_data.data() + peers.zstd_at[i],
                          peers.zstd_size[i]);
  return ZSTD_isError(made) ? -1 : static_cast<std::int64_t>(made);
}

const char* KindName(ChunkedKind kind) {
  switch (kind) {
    case kLz4Chunks: return "LZ4_decompress_safe in chunks";
    case kZstdChunks: return "ZSTD_decompressDCtx in chunks";
    default: return "parallel memcpy";
  }
}

}  // namespace

ChunkedPeers MakeChunkedPeers(const BenchInputs& inputs, const ContextSize& size) {
  ChunkedPeers peers;
  peers.workers = tesserine::StartWorkerThreads(size.requested);
  if (peers.workers == nullptr) StopBench("the peers' worker threads were denied");
  peers.threads = tesserine::WorkerCount(peers.workers);
  peers.text_size = inputs.text_size;
  // Taken from the set's actual thread count: 8 threads give 32 chunks. Both compressions need
  // this, the text size and the workers set beforehand.
  peers.chunks = kChunksPerThread * peers.threads;
  CompressLz4Chunks(inputs.text.data(), &peers);
  CompressZstdChunks(inputs.text.data(), &peers);
  for (std::size_t i = 0; i < peers.chunks; ++i) {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (context == nullptr) StopBench("ZSTD_createDCtx failed");
    peers.zstd_contexts.push_back(context);
  }
  peers.made.assign(peers.chunks, 0);
  return peers;
}

void FreeChunkedPeers(ChunkedPeers* peers) {
  for (ZSTD_DCtx* context : peers->zstd_contexts) ZSTD_freeDCtx(context);
  peers->zstd_contexts.clear();
  tesserine::StopWorkerThreads(peers->workers);
  peers->workers = nullptr;
}

void RunChunked(ChunkedPeers* peers, ChunkedKind kind, const unsigned char* text,
                unsigned char* out) {
  tesserine::ForEachTask(peers->workers, peers->chunks, [&](std::size_t i) {
    if (kind == kLz4Chunks) {
      peers->made[i] = DecodeLz4Chunk(*peers, i, out);
    } else if (kind == kZstdChunks) {
      peers->made[i] = DecodeZstdChunk(*peers, i, out);
    } else {
      const std::size_t start = ChunkStart(*peers, i);
      std::memcpy(out + start, text + start, ChunkLength(*peers, i));
      // Recorded so that CheckChunked can treat a copy like a decode.
      peers->made[i] = static_cast<std::int64_t>(ChunkLength(*peers, i));
    }
  });
}

void CheckChunked(const ChunkedPeers& peers, ChunkedKind kind, const unsigned char* out) {
  const std::string who = std::string(KindName(kind)) + " (" + std::to_string(peers.threads) +
                          " threads)";
  // Lengths are compared first, so a failed decode, whose -1 matches no length, is reported with
  // its chunk number.
  for (std::size_t i = 0; i < peers.chunks; ++i)
    if (peers.made[i] != static_cast<std::int64_t>(ChunkLength(peers, i)))
      StopBench(who + " failed on chunk " + std::to_string(i));
  CheckRestoredText(out, peers.text_size, who);
}

std::size_t ChunkedBytes(const ChunkedPeers& peers, ChunkedKind kind) {
  const std::vector<std::size_t>& sizes = kind == kLz4Chunks ? peers.lz4_size : peers.zstd_size;
  std::size_t total = 0;
  // A copy has no compressed form and counts as the whole text; `sizes`, bound to zstd's here,
  // goes unread.
  if (kind == kCopyChunks) return peers.text_size;
  for (const std::size_t size : sizes) total += size;
  return total;
}

}  // namespace tesserine_bench
