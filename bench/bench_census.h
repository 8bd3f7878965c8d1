// The census of the benchmark text worked out once for the benchmarks that
// start from it: the pointer to every 7-byte block, sorted, and the pool of
// distinct blocks in ascending order. Both are made by the radix sort and a
// plain loop here, not by the code being measured, so that a benchmark of
// the walk or of the encoder does not depend on the sort under work.
#pragma once

#include <cstdint>
#include <vector>

namespace tesserine_bench {

struct BenchCensus {
  std::int64_t blocks = 0;                    // one per offset where 7 bytes fit
  std::vector<const unsigned char*> sorted;   // into SharedText().bytes
  std::vector<unsigned char> pool;            // 7 bytes per distinct block
  std::int32_t entries = 0;                   // distinct blocks
};

const BenchCensus& SharedCensus();

// Stops the run, naming `what` and the first place where they differ,
// unless a[i] and b[i] point at equal 7-byte blocks for every i.
void RequireSameBlocks(const unsigned char* const* a, const unsigned char* const* b,
                       std::int64_t count, const char* what);

// Stops the run unless `sorted` points at each of text[0] .. text[count - 1]
// exactly once.
void RequirePermutation(const unsigned char* text, const unsigned char* const* sorted,
                        std::int64_t count, const char* what);

}  // namespace tesserine_bench
