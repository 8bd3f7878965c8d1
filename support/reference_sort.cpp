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
  if (count < 2) return;
  if (order == kKeyOrder) {
    Quicksort(pointers, static_cast<std::uint64_t>(count), sizeof *pointers, KeyedPointerOrder{});
    return;
  }
  Quicksort(pointers, static_cast<std::uint64_t>(count), sizeof *pointers,
            [order](const void* a, const void* b) { return CompareBlocks(a, b, order); });
}

}  // namespace tesserine
