// The census walk over sorted pointers and the census's own pool writer over
// sorted keys, the block search in the pool, the triad encoder over the
// whole text and the container writer around it. Rates count 7 bytes per
// block walked or searched, and the text's bytes for the container writer.
// The triads and the containers are checked against the container that
// tesserine_compress made for the text (bench_inputs.h).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_census.h"
#include "bench_inputs.h"
#include "bench_support.h"
#include "bench_text.h"
#include "compressor/census.h"
#include "compressor/compressor_tuning.h"
#include "compressor/container_writer.h"
#include "compressor/encoder.h"
#include "rebuild_room.h"
#include "reference_sort.h"

namespace tesserine_bench {
namespace {

constexpr std::size_t kBlockBytes = static_cast<std::size_t>(kBlockLength);
// Room after the triads, should a batched encoder store a word at a time.
constexpr std::size_t kTriadSlack = 8;

void LabelWithPool(benchmark::State& state, const BenchCensus& census) {
  state.counters["pool_bytes"] = static_cast<double>(census.pool.size());
  state.counters["distinct"] = static_cast<double>(census.entries);
  state.SetLabel(PoolLabel(static_cast<std::int64_t>(census.pool.size())));
}

// Runs `walk(emit, &distinct)` for every iteration, emitting into a buffer,
// and checks once that it emitted the pool of the text.
template <typename Walk>
void MeasureWalk(benchmark::State& state, const char* what, Walk&& walk) {
  const BenchCensus& census = SharedCensus();
  std::vector<unsigned char> emitted(census.pool.size() + kBlockBytes);
  std::int64_t distinct = 0;
  for (auto _ : state) {
    unsigned char* end = emitted.data();
    walk(
        [&end](const unsigned char* block) {
          std::memcpy(end, block, kBlockBytes);
          end += kBlockBytes;
          return tesserine::Ok();  // the support walk's emit reports as the program does
        },
        &distinct);
    benchmark::ClobberMemory();
  }
  if (distinct != census.entries ||
      std::memcmp(emitted.data(), census.pool.data(), census.pool.size()) != 0)
    StopBench(std::string(what) + " emitted another pool than the distinct blocks of the text");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * census.blocks *
                          kBlockLength);
  LabelWithPool(state, census);
}

// The walk over sorted pointers.
void BM_WalkDistinctBlocks(benchmark::State& state) {
  const std::vector<const unsigned char*>& sorted = SharedSortedPointers();
  MeasureWalk(state, "WalkDistinctBlocks", [&sorted](auto&& emit, std::int64_t* distinct) {
    tesserine::WalkDistinctBlocks(sorted.data(), static_cast<std::int64_t>(sorted.size()),
                                  kBlockLength, emit, distinct);
  });
}

// The census's own walk: over the sorted keys, each distinct block written
// back from its key and gathered into runs, each copied to a memory buffer
// of exactly the pool's length as the program writes each to its file.
void BM_WalkPoolRuns(benchmark::State& state) {
  const BenchCensus& census = SharedCensus();
  std::vector<unsigned char> pool(census.pool.size());
  std::size_t distinct = 0;
  std::size_t used = 0;
  unsigned char run[tesserine::kPoolRunLength];
  for (auto _ : state) {
    tesserine::PoolWalk walk{census.keys.data(), static_cast<std::size_t>(census.blocks)};
    used = 0;
    while (walk.next < walk.count) {
      const std::size_t bytes = tesserine::WalkPoolRun(&walk, run);
      if (bytes > pool.size() - used) StopBench("WalkPoolRun ran past the pool's length");
      std::memcpy(pool.data() + used, run, bytes);
      used += bytes;
    }
    distinct = walk.distinct;
    benchmark::ClobberMemory();
  }
  if (distinct != static_cast<std::size_t>(census.entries) || used != pool.size() ||
      pool != census.pool)
    StopBench("WalkPoolRun wrote another pool than the distinct blocks of the text");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * census.blocks *
                          kBlockLength);
  LabelWithPool(state, census);
}

// One search per whole block of the text, one at a time.
void BM_SearchOneAtATime(benchmark::State& state) {
  const BenchText& text = SharedText();
  const BenchCensus& census = SharedCensus();
  const std::int64_t searches = text.length / kBlockLength;
  std::int64_t missing = 0;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t k = 0; k < searches; ++k) {
      const std::int64_t index = tesserine::SearchBlockAlone(
          text.bytes.data() + k * kBlockLength, census.pool.data(), census.entries);
      missing += index < 0;
      sum += index;
    }
    benchmark::DoNotOptimize(sum);
  }
  if (missing != 0)
    StopBench("the one-at-a-time search missed " + std::to_string(missing) + " blocks of the text");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * searches *
                          kBlockLength);
  state.counters["searches"] = static_cast<double>(searches);
  LabelWithPool(state, census);
}

// Stops the run unless `bytes` bytes at `made` are those of the shared
// container at `offset`.
void RequireContainerBytes(const unsigned char* made, std::size_t offset, std::size_t bytes,
                           const std::string& what) {
  const BenchInputs& inputs = SharedInputs();
  if (offset + bytes > inputs.container_size ||
      std::memcmp(made, inputs.container.data() + offset, bytes) != 0)
    StopBench(what + " differs from tesserine_compress's container");
}

void BM_EncodeTriads(benchmark::State& state) {
  if (InputsOrSkip(state) == nullptr) return;
  const BenchText& text = SharedText();
  const BenchCensus& census = SharedCensus();
  const std::int64_t blocks = text.length / kBlockLength;
  const std::size_t triad_bytes = static_cast<std::size_t>(blocks) * 3;
  std::vector<unsigned char> triads(triad_bytes + kTriadSlack);
  for (auto _ : state) {
    const tesserine::CodecResult step =
        tesserine::EncodeTriads(text.bytes.data(), 0, static_cast<std::size_t>(blocks),
                                census.pool.data(), static_cast<std::size_t>(census.entries),
                                triads.data());
    if (!tesserine::Succeeded(step))
      StopBench("EncodeTriads failed at text offset " + std::to_string(step.found));
    benchmark::ClobberMemory();
  }
  RequireContainerBytes(triads.data(), kPayloadOffset + census.pool.size(), triad_bytes,
                        "EncodeTriads: a triad");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * blocks *
                          kBlockLength);
  state.counters["triads"] = static_cast<double>(blocks);
  LabelWithPool(state, census);
}

// The container writer as the program runs it, from the text and its pool
// to a memory buffer of exactly the container's length: the header and
// fields, the pool, the triads encoded a chunk at a time, the literals.
// The fields are those of tesserine_compress's container, as the program
// reads them (rebuild_room.h).
void BM_WriteContainer(benchmark::State& state) {
  const RebuildPayload* const payload = PayloadOrSkip(state);
  if (payload == nullptr) return;
  const tesserine::ContainerFields& fields = payload->fields;
  const BenchText& text = SharedText();
  const BenchCensus& census = SharedCensus();
  std::vector<unsigned char> container(SharedInputs().container_size);
  std::size_t used = 0;
  for (auto _ : state) {
    tesserine::ContainerPieces pieces;
    tesserine::StartContainerPieces(text.bytes.data(), fields, census.pool.data(), &pieces);
    used = 0;
    for (;;) {
      const unsigned char* bytes = nullptr;
      std::size_t size = 0;
      const tesserine::CodecResult piece = tesserine::NextContainerPiece(&pieces, &bytes, &size);
      if (!tesserine::Succeeded(piece))
        StopBench("the container writer failed: status " +
                  std::to_string(static_cast<int>(piece.status)));
      if (size == 0) break;
      if (size > container.size() - used) StopBench("the container writer ran past its length");
      std::memcpy(container.data() + used, bytes, size);
      used += size;
    }
    benchmark::ClobberMemory();
  }
  if (used != container.size())
    StopBench("the container writer wrote another length than tesserine_compress");
  RequireContainerBytes(container.data(), 0, container.size(), "the container's pieces");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.length);
  state.counters["container_bytes"] = static_cast<double>(container.size());
  LabelWithPool(state, census);
}

}  // namespace

BENCHMARK(BM_WalkDistinctBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPoolRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOneAtATime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTriads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteContainer)->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
