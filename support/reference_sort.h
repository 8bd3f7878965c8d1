// The census as first written, over pointers to the blocks in the text,
// kept as the reference that the tests and the benchmarks hold the
// program's key sort against: the same quicksort, comparing the blocks'
// bytes where they lie.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/failure.h"

namespace tesserine {

// The block whose address the pointer element at `element` holds.
inline const unsigned char* BlockAt(const void* element) {
  const unsigned char* block;
  std::memcpy(&block, element, sizeof block);
  return block;
}

// Compares the blocks of `order` bytes whose addresses the two pointer
// elements hold, as unsigned bytes up to the first difference or the last
// byte: > 0 when the first sorts after the second, 0 when equal (and always
// 0 for an order of 0), < 0 otherwise. Inline, so that the sorts and
// benchmarks that call it pay no call per comparison.
inline std::int32_t CompareBlocks(const void* a, const void* b, std::int32_t order) {
  const std::int64_t n = order;
  if (n <= 0) return 0;
  const unsigned char* p = BlockAt(a);
  const unsigned char* q = BlockAt(b);
  std::int64_t i = 0;
  while (i < n - 1 && p[i] == q[i]) ++i;
  return std::int32_t{p[i]} - std::int32_t{q[i]};
}

// Points entry i at text byte i.
void FillBlockPointers(const unsigned char* text, std::int64_t count,
                       const unsigned char** pointers);

// Sorts the pointers by the blocks of `order` bytes they address, with
// CompareBlocks; for order 7 through the blocks' keys, with the pivot's key
// held during each partition: the same comparisons with the same outcomes.
void SortBlockPointers(const unsigned char** pointers, std::int64_t count, std::int32_t order);

// The index of the 7-byte entry of `pool` (`entries` of them) equal to the
// 7 bytes at `block`, by one plain binary search, step by step as each of
// the encoder's side-by-side searches takes it: halving lo .. hi at
// (lo + hi) / 2 while more than two entries are left (none below three),
// stopping at an equal mid, then testing lo and hi. -1 where none is equal.
std::int64_t SearchBlockAlone(const unsigned char* block, const unsigned char* pool,
                              std::int64_t entries);

// Walks sorted pointers and hands `emit` each distinct block once, through
// the last pointer of its run of equals, in ascending order; stops at the
// first failure `emit` returns. `distinct` counts the blocks handed over.
template <typename Emit>
Failure WalkDistinctBlocks(const unsigned char* const* pointers, std::int64_t count,
                           std::int32_t order, Emit&& emit, std::int64_t* distinct) {
  *distinct = 0;
  const auto block_length = static_cast<std::size_t>(order);
  for (std::int64_t k = 1; k < count; ++k) {
    if (std::memcmp(pointers[k - 1], pointers[k], block_length) != 0) {
      const Failure emitted = emit(pointers[k - 1]);
      if (!Succeeded(emitted)) return emitted;
      ++*distinct;
    }
  }
  if (count >= 1) {  // the last run ends with the array
    const Failure emitted = emit(pointers[count - 1]);
    if (!Succeeded(emitted)) return emitted;
    ++*distinct;
  }
  return Ok();
}

}  // namespace tesserine
