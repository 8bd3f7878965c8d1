// Blocks of 7 bytes as 56-bit integers whose order is the blocks' byte
// order: the first byte is the most significant. Comparing two keys gives
// the sign that comparing the two blocks byte by byte gives, in one integer
// comparison instead of a byte loop with a branch per byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/byte_order.h"

namespace tesserine {

// The order that keys hold: the program's only compression order.
inline constexpr std::size_t kKeyOrder = 7;

// The key of the 7 bytes at `p`: two overlapping 4-byte loads (bytes 0-3 and
// 3-6), so that no byte past the block is read and a block at the very end
// of a buffer needs no slack.
inline std::uint64_t BlockKey7(const unsigned char* p) {
  const std::uint64_t high = LoadBigEndian32(p);     // bytes 0..3
  const std::uint64_t low = LoadBigEndian32(p + 3);  // bytes 3..6
  return (high << 24) | (low & 0xFFFFFF);
}

// Writes the 7 bytes of a block back from its key.
inline void KeyToBlock7(std::uint64_t key, unsigned char* block) {
  for (std::size_t i = kKeyOrder; i-- > 0;) {
    block[i] = static_cast<unsigned char>(key);
    key >>= 8;
  }
}

// The difference of two keys of at most 56 bits: no overflow, and its sign
// is the comparison's. The sort only tests a result's sign, and the sign of
// a difference is one subtraction, where turning it into -1, 0 or 1 costs
// instructions in the partition's innermost loops.
inline std::int64_t KeyDifference(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
}

}  // namespace tesserine
