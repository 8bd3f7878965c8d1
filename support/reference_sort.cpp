/*
 * Sorts a text's blocks without moving the text: an array of pointers is filled with block starts,
 * then Quicksort permutes the pointers while its comparator reads the blocks through them. The
 * text must stay in place meanwhile, with a whole block after each pointer. A separate binary
 * search looks one 7-byte block up in a pool that must already be ascending.
 */
#include "reference_sort.h"

#include "compressor/block_keys.h"
#include "compressor/block_sort.h"

namespace tesserine {
namespace {

// Pointer elements ordered by the keys of their 7-byte blocks: the sign of
// CompareBlocks, so the sort makes the same comparisons with the same
// outcomes.
struct KeyedPointerOrder {
  static std::uint64_t KeyOf(const void* element) { return BlockKey7(BlockAt(element)); }
  std::int64_t operator()(const void* a, const void* b) const {
    return KeyDifference(KeyOf(a), KeyOf(b));
  }
  std::int64_t CompareWithKey(const void* element, std::uint64_t key) const {
    return KeyDifference(KeyOf(element), key);
  }
};

}  // namespace

void FillBlockPointers(const unsigned char* text, std::int64_t count,
                       const unsigned char** pointers) {
  for (std::int64_t i = 0; i < count; ++i) pointers[i] = text + i;
}

void SortBlockPointers(const unsigned char** pointers, std::int64_t count, std::int32_t order) {
  // Must precede the casts below, which would turn a negative count into a huge one.
  if (count < 2) return;
  if (order == kKeyOrder) {
    Quicksort(pointers, static_cast<std::uint64_t>(count), sizeof *pointers, KeyedPointerOrder{});
    return;
  }
  Quicksort(pointers, static_cast<std::uint64_t>(count), sizeof *pointers,
            [order](const void* a, const void* b) { return CompareBlocks(a, b, order); });
}

std::int64_t SearchBlockAlone(const unsigned char* block, const unsigned char* pool,
                              std::int64_t entries) {
  if (entries <= 0) return -1;
  const auto compare = [&](std::int64_t i) { return std::memcmp(block, pool + 7 * i, 7); };
  std::int64_t lo = 0;
  std::int64_t hi = entries - 1;
  // Since mid itself becomes a bound, a gap of 1 would give mid = lo forever. With 5 entries and a
  // match at 4, mid is 2, then 3, and the test of hi finds it.
  while (hi - lo > 1) {
    const std::int64_t mid = (lo + hi) / 2;
    const int result = compare(mid);
    if (result == 0) return mid;
    (result < 0 ? hi : lo) = mid;
  }
  if (compare(lo) == 0) return lo;
  if (compare(hi) == 0) return hi;
  return -1;
}

}  // namespace tesserine
