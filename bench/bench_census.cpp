/*
 * Sorts a pointer to every block of the shared text, then sweeps the sorted pointers once to keep
 * one copy of each run of equal blocks. The first call to SharedCensus does this work, loading the
 * text if need be, and later calls return the same object. The two Require checks look only at the
 * arrays handed to them and stop at the first mismatch.
 */
#include "bench_census.h"

#include <cstring>
#include <string>

#include "bench_support.h"
#include "bench_text.h"
#include "compressor/census.h"
#include "radix_sort.h"

namespace tesserine_bench {
namespace {

// Needs sorted to be in order already, so that equal blocks lie side by side. For blocks A, A, B
// the pool gets A and B, 14 bytes, and entries becomes 14 / 7 = 2.
void CollectDistinctBlocks(BenchCensus* census) {
  const auto block_length = static_cast<std::size_t>(kRadixBlockLength);
  census->pool.clear();
  for (std::int64_t k = 0; k < census->blocks; ++k) {
    const unsigned char* block = census->sorted[static_cast<std::size_t>(k)];
    const bool starts_run =
        k == 0 || std::memcmp(census->sorted[static_cast<std::size_t>(k - 1)], block,
                              block_length) != 0;
    if (starts_run) census->pool.insert(census->pool.end(), block, block + block_length);
  }
  census->entries = static_cast<std::int32_t>(census->pool.size() / block_length);
}

BenchCensus MakeCensus() {
  const BenchText& text = SharedText();
  BenchCensus census;
  census.blocks = tesserine::BlockCount(text.length, tesserine::kCompressionOrder);
  census.sorted.resize(static_cast<std::size_t>(census.blocks));
  RadixSpace space;
  PrepareRadixSpace(census.blocks, &space);
  RadixSortBlocks(text.bytes.data(), census.blocks, &space, census.sorted.data());
  CollectDistinctBlocks(&census);
  return census;
}

}  // namespace

const BenchCensus& SharedCensus() {
  static const BenchCensus census = MakeCensus();
  return census;
}

// Compares bytes, not pointers, so two sorts that leave equal blocks in a different order still
// agree.
void RequireSameBlocks(const unsigned char* const* a, const unsigned char* const* b,
                       std::int64_t count, const char* what) {
  const auto block_length = static_cast<std::size_t>(kRadixBlockLength);
  for (std::int64_t i = 0; i < count; ++i) {
    if (std::memcmp(a[i], b[i], block_length) != 0)
      StopBench(std::string(what) + ": the sorted blocks differ first at place " +
                std::to_string(i) + " of " + std::to_string(count));
  }
}

void RequirePermutation(const unsigned char* text, const unsigned char* const* sorted,
                        std::int64_t count, const char* what) {
  // With count places and no offset repeated or out of range, none can be missing, so one pass is
  // enough.
  std::vector<bool> seen(static_cast<std::size_t>(count), false);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::ptrdiff_t offset = sorted[i] - text;
    // The range tests must come first: seen has only count elements to index.
    if (offset < 0 || offset >= count || seen[static_cast<std::size_t>(offset)])
      StopBench(std::string(what) + ": place " + std::to_string(i) +
                " holds a pointer that is out of range or repeated");
    seen[static_cast<std::size_t>(offset)] = true;
  }
}

}  // namespace tesserine_bench
