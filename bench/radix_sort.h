// A least-significant-digit radix sort of the 7-byte blocks of a text, kept
// beside the program's quicksort as a yardstick: every block becomes a
// 64-bit key holding its 7 bytes big-endian, and four passes of 14 bits
// order the keys with the block's offset riding along.
#pragma once

#include <cstdint>
#include <vector>

namespace tesserine_bench {

inline constexpr int kRadixBlockLength = 7;

// Working room for a sort of `count` blocks, allocated and touched once so
// that the timed sorts take no page faults.
struct RadixSpace {
  std::vector<std::uint64_t> keys;
  std::vector<std::uint64_t> spare_keys;
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> spare_offsets;
  std::vector<std::uint32_t> histograms;
};

void PrepareRadixSpace(std::int64_t count, RadixSpace* space);

// Writes to `sorted` a pointer to each of the `count` blocks of 7 bytes that
// start at text[0] .. text[count - 1], in ascending unsigned byte order.
// Reads one byte past the last block (text[count + 6]), which must exist.
void RadixSortBlocks(const unsigned char* text, std::int64_t count, RadixSpace* space,
                     const unsigned char** sorted);

}  // namespace tesserine_bench
