// The census walk over sorted pointers and the census's own pool writer over
// sorted keys, the block search in the pool, the triad encoder over the
// whole text and the container writer around it. Rates count 7 bytes per
// block walked or searched, and the text's bytes for the container writer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_census.h"
#include "bench_support.h"
#include "bench_text.h"
#include "compressor/block_keys.h"
#include "compressor/byte_sink.h"
#include "compressor/census.h"
#include "compressor/container_writer.h"
#include "compressor/encoder.h"
#include "formats/byte_order.h"
#include "formats/container.h"
#include "reference_sort.h"

namespace tesserine_bench {
namespace {

using tesserine::kCompressionOrder;

constexpr std::size_t kBlockBytes = static_cast<std::size_t>(kCompressionOrder);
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
          return tesserine::Ok();
        },
        &distinct);
    benchmark::ClobberMemory();
  }
  if (distinct != census.entries ||
      std::memcmp(emitted.data(), census.pool.data(), census.pool.size()) != 0)
    StopBench(std::string(what) + " emitted another pool than the distinct blocks of the text");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * census.blocks *
                          kCompressionOrder);
  LabelWithPool(state, census);
}

// The walk over sorted pointers.
void BM_WalkDistinctBlocks(benchmark::State& state) {
  const BenchCensus& census = SharedCensus();
  MeasureWalk(state, "WalkDistinctBlocks", [&census](auto&& emit, std::int64_t* distinct) {
    tesserine::WalkDistinctBlocks(census.sorted.data(), census.blocks, kCompressionOrder, emit,
                                  distinct);
  });
}

// The census's own walk: over the sorted keys, each distinct block written
// back from its key and gathered into runs for the pool's sink, here a
// memory buffer of exactly the pool's length.
void BM_WriteDistinctBlocks(benchmark::State& state) {
  const BenchCensus& census = SharedCensus();
  std::vector<std::uint64_t> keys(static_cast<std::size_t>(census.blocks));
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = tesserine::BlockKey7(census.sorted[i]);
  std::vector<unsigned char> pool(census.pool.size());
  std::int64_t distinct = 0;
  tesserine::MemorySink memory{pool.data(), pool.size()};
  for (auto _ : state) {
    memory.used = 0;
    const tesserine::Failure written = tesserine::WriteDistinctBlocks(
        keys.data(), census.blocks, tesserine::SinkInto(&memory), &distinct);
    if (!tesserine::Succeeded(written))
      StopBench("WriteDistinctBlocks overflowed a buffer of the pool's length");
    benchmark::ClobberMemory();
  }
  if (distinct != census.entries || memory.used != pool.size() || pool != census.pool)
    StopBench("WriteDistinctBlocks wrote another pool than the distinct blocks of the text");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * census.blocks *
                          kCompressionOrder);
  LabelWithPool(state, census);
}

// One search per whole block of the text, as the encoder makes them.
void BM_FindBlockIndex(benchmark::State& state) {
  const BenchText& text = SharedText();
  const BenchCensus& census = SharedCensus();
  const std::int64_t searches = text.length / kCompressionOrder;
  std::int64_t missing = 0;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::int64_t k = 0; k < searches; ++k) {
      const std::int32_t index =
          tesserine::FindBlockIndex(text.bytes.data() + k * kCompressionOrder,
                                    census.pool.data(), census.entries, kCompressionOrder);
      missing += index == tesserine::kNoBlockIndex;
      sum += index;
    }
    benchmark::DoNotOptimize(sum);
  }
  if (missing != 0)
    StopBench("FindBlockIndex missed " + std::to_string(missing) + " blocks of the text");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * searches *
                          kCompressionOrder);
  state.counters["searches"] = static_cast<double>(searches);
  LabelWithPool(state, census);
}

// Stops the run unless every triad names the pool entry equal to its block.
void RequireTriadsMatch(const unsigned char* text, std::int64_t blocks,
                        const BenchCensus& census, const unsigned char* triads,
                        const char* what) {
  for (std::int64_t k = 0; k < blocks; ++k) {
    const unsigned char* t = triads + k * std::int64_t{tesserine::kTriadLength};
    const std::uint32_t index = tesserine::LoadLittleEndian24(t);
    if (index >= static_cast<std::uint32_t>(census.entries) ||
        std::memcmp(census.pool.data() + std::size_t{index} * kBlockBytes,
                    text + k * kCompressionOrder, kBlockBytes) != 0)
      StopBench(std::string(what) + ": triad " + std::to_string(k) +
                " names the wrong pool entry");
  }
}

void BM_EncodeTriads(benchmark::State& state) {
  const BenchText& text = SharedText();
  const BenchCensus& census = SharedCensus();
  const std::int64_t blocks = text.length / kCompressionOrder;
  if (census.entries > tesserine::kMaxPoolEntries) {
    state.SkipWithError("more distinct blocks than a triad can address");
    return;
  }
  std::vector<unsigned char> triads(
      static_cast<std::size_t>(blocks) * tesserine::kTriadLength + kTriadSlack);
  for (auto _ : state) {
    const tesserine::Failure step =
        tesserine::EncodeTriads(text.bytes.data(), 0, blocks, kCompressionOrder,
                                census.pool.data(), census.entries, triads.data());
    if (!tesserine::Succeeded(step))
      StopBench("EncodeTriads failed at text offset " + std::to_string(step.found));
    benchmark::ClobberMemory();
  }
  RequireTriadsMatch(text.bytes.data(), blocks, census, triads.data(), "EncodeTriads");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * blocks *
                          kCompressionOrder);
  state.counters["triads"] = static_cast<double>(blocks);
  LabelWithPool(state, census);
}

// The container writer as the program runs it, from the text and its pool
// to a memory buffer of exactly the container's length: the header and
// fields, the pool, the triads encoded a chunk at a time, the literals.
void BM_WriteContainer(benchmark::State& state) {
  const BenchText& text = SharedText();
  const BenchCensus& census = SharedCensus();
  if (census.entries > tesserine::kMaxPoolEntries) {
    state.SkipWithError("more distinct blocks than a triad can address");
    return;
  }
  const tesserine::ContainerFields fields{kCompressionOrder, text.length,
                                          static_cast<std::int32_t>(census.pool.size())};
  std::vector<unsigned char> container(
      static_cast<std::size_t>(tesserine::ContainerLength(fields)));
  tesserine::MemorySink memory{container.data(), container.size()};
  for (auto _ : state) {
    memory.used = 0;
    const tesserine::Failure written = tesserine::WriteContainer(
        text.bytes.data(), fields, census.pool.data(), tesserine::SinkInto(&memory));
    if (!tesserine::Succeeded(written))
      StopBench("WriteContainer failed: status " +
                std::to_string(static_cast<int>(written.status)));
    benchmark::ClobberMemory();
  }
  if (memory.used != container.size())
    StopBench("WriteContainer wrote another length than the fields give");
  const tesserine::ContainerFields read_back =
      tesserine::DecodeContainerFields(container.data() + tesserine::kOrderOffset);
  if (std::memcmp(container.data(), tesserine::kContainerHeader.data(),
                  tesserine::kHeaderLength) != 0 ||
      read_back.order != fields.order || read_back.original_size != fields.original_size ||
      read_back.pool_length != fields.pool_length)
    StopBench("WriteContainer: the header or the fields differ");
  const unsigned char* pool = container.data() + tesserine::kPrefixLength;
  if (std::memcmp(pool, census.pool.data(), census.pool.size()) != 0)
    StopBench("WriteContainer: the pool differs from the distinct blocks of the text");
  const unsigned char* triads = pool + census.pool.size();
  RequireTriadsMatch(text.bytes.data(), tesserine::TriadCount(fields), census, triads,
                     "WriteContainer");
  const std::int64_t literals = tesserine::LiteralCount(fields);
  if (std::memcmp(triads + tesserine::kTriadLength * tesserine::TriadCount(fields),
                  text.bytes.data() + (text.length - literals),
                  static_cast<std::size_t>(literals)) != 0)
    StopBench("WriteContainer: the literal bytes differ from the text's last bytes");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.length);
  state.counters["container_bytes"] = static_cast<double>(container.size());
  LabelWithPool(state, census);
}

}  // namespace

BENCHMARK(BM_WalkDistinctBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDistinctBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindBlockIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTriads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteContainer)->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
