// The census of the benchmark text worked out once for the benchmarks that
// start from it: the key of every 7-byte block, sorted by the library's
// radix sort on the calling thread, and the pool of distinct blocks made
// from the sorted keys here; and, for the benchmarks of the census over
// pointers, pointers to the blocks in the text sorted by the support
// library's reference sort, checked against the keys. The sort benchmark
// holds every sort it times against these keys.
#pragma once

#include <cstdint>
#include <vector>

namespace tesserine_bench {

// The blocks of the census: 7 bytes, the one order the library compresses.
inline constexpr std::int32_t kBlockLength = 7;

// The blocks of a text of `length` bytes: one per offset where 7 bytes fit.
inline std::int64_t BlocksOf(std::int64_t length) { return length - kBlockLength + 1; }

struct BenchCensus {
  std::int64_t blocks = 0;           // of the benchmark text
  std::vector<std::uint64_t> keys;   // one per block, ascending
  std::vector<unsigned char> pool;   // 7 bytes per distinct block, ascending
  std::int64_t entries = 0;          // distinct blocks
};

const BenchCensus& SharedCensus();

// Pointers into SharedText().bytes, one per block, in the order of the
// sorted keys; made on first use.
const std::vector<const unsigned char*>& SharedSortedPointers();

// The key of the 7 bytes at `block`, read a byte at a time, the first the
// most significant: what the library's keys hold, worked out on its own.
std::uint64_t KeyOfBlock(const unsigned char* block);

// Stops the run, naming `what` and the first place where they differ,
// unless keys[0 .. n - 1] are the census's sorted keys.
void RequireCensusKeys(const std::uint64_t* keys, std::int64_t n, const char* what);

// Stops the run unless `sorted` points at each of the census's blocks
// exactly once, in the order of its sorted keys.
void RequireCensusPointers(const unsigned char* const* sorted, std::int64_t n, const char* what);

}  // namespace tesserine_bench
