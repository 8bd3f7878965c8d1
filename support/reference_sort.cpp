#include "reference_sort.h"

#include "compressor/block_keys.h"
#include "compressor/block_sort.h"

namespace tesserine {
namespace {

const unsigned char* BlockOf(const void* element) {
  const unsigned char* block;
  std::memcpy(&block, element, sizeof block);
  return block;
}

// Pointer elements ordered by the keys of their 7-byte blocks: the sign of
// CompareBlocks, so the sort makes the same comparisons with the same
// outcomes.
struct KeyedPointerOrder {
  static std::uint64_t KeyOf(const void* element) { return BlockKey7(BlockOf(element)); }
  std::int64_t operator()(const void* a, const void* b) const {
    return KeyDifference(KeyOf(a), KeyOf(b));
  }
  std::int64_t CompareWithKey(const void* element, std::uint64_t key) const {
    return KeyDifference(KeyOf(element), key);
  }
};

}  // namespace

std::int32_t CompareBlocks(const void* a, const void* b, std::int32_t order) {
  const std::int64_t n = order;
  if (n <= 0) return 0;
  const unsigned char* p = BlockOf(a);
  const unsigned char* q = BlockOf(b);
  std::int64_t i = 0;
  while (i < n - 1 && p[i] == q[i]) ++i;
  return std::int32_t{p[i]} - std::int32_t{q[i]};
}

void FillBlockPointers(const unsigned char* text, std::int64_t count,
                       const unsigned char** pointers) {
  for (std::int64_t i = 0; i < count; ++i) pointers[i] = text + i;
}

void SortBlockPointers(const unsigned char** pointers, std::int64_t count, std::int32_t order) {
  if (count < 2) return;
  if (order == kKeyOrder) {
    Quicksort(pointers, static_cast<std::uint64_t>(count), sizeof *pointers, KeyedPointerOrder{});
    return;
  }
  Quicksort(pointers, static_cast<std::uint64_t>(count), sizeof *pointers,
            [order](const void* a, const void* b) { return CompareBlocks(a, b, order); });
}

}  // namespace tesserine
