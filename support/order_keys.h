// Keys for every order from 1 to 8, for the tests and benchmarks that try
// orders other than the program's 7: the same census (fill, sort, walk)
// over blocks of any width that a 64-bit key holds.
#pragma once

#include <cstdint>

#include "base/failure.h"
#include "compressor/block_keys.h"

namespace tesserine {

// The longest block a key holds.
inline constexpr std::int32_t kMaxKeyOrder = 8;

// The key of the `order` bytes at `p`, first byte most significant, reading
// no byte past the block: for orders of 4 and more, the first four bytes and
// the last four, overlapping; below that, byte by byte.
inline std::uint64_t BlockKey(const unsigned char* p, std::int32_t order) {
  if (order == kKeyOrder) return BlockKey7(p);
  if (order >= 4) {
    const int tail_bits = 8 * (order - 4);
    const std::uint64_t tail_mask = (std::uint64_t{1} << tail_bits) - 1;
    return (std::uint64_t{LoadBigEndian32(p)} << tail_bits) |
           (LoadBigEndian32(p + order - 4) & tail_mask);
  }
  std::uint64_t key = 0;
  for (std::int32_t i = 0; i < order; ++i) key = (key << 8) | p[i];
  return key;
}

// -1, 0 or 1 as a is below, equal to or above b: full 64-bit keys (order
// 8), whose difference could overflow.
inline std::int32_t CompareKeys(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::int32_t>(a > b) - static_cast<std::int32_t>(a < b);
}

// Writes the `order` bytes of a block back from its key.
inline void KeyToBlockOfOrder(std::uint64_t key, std::int32_t order, unsigned char* block) {
  for (std::int32_t i = order - 1; i >= 0; --i) {
    block[i] = static_cast<unsigned char>(key);
    key >>= 8;
  }
}

void FillBlockKeysOfOrder(const unsigned char* text, std::int64_t count, std::int32_t order,
                          std::uint64_t* keys);
void SortBlockKeysOfOrder(std::uint64_t* keys, std::int64_t count, std::int32_t order);

// Hands `emit` each distinct block of the sorted keys once, as its `order`
// bytes, in ascending order; the bytes it is handed last only until it
// returns. Stops at the first failure `emit` returns.
template <typename Emit>
Failure WalkDistinctKeysOfOrder(const std::uint64_t* keys, std::int64_t count, std::int32_t order,
                                Emit&& emit, std::int64_t* distinct) {
  *distinct = 0;
  unsigned char block[kMaxKeyOrder];
  for (std::int64_t k = 0; k < count; ++k) {
    if (k + 1 < count && keys[k] == keys[k + 1]) continue;  // not the last of its run
    KeyToBlockOfOrder(keys[k], order, block);
    const Failure emitted = emit(static_cast<const unsigned char*>(block));
    if (!Succeeded(emitted)) return emitted;
    ++*distinct;
  }
  return Ok();
}

}  // namespace tesserine
