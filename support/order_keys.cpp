/*
 * Makes a 64-bit key for each text position, then sorts the keys in place with duplicates kept,
 * which leaves equal blocks side by side for WalkDistinctKeysOfOrder.
 */
#include "order_keys.h"

#include <cstring>

#include "compressor/block_sort.h"

namespace tesserine {
namespace {

// Key elements in block order: by difference up to 7 bytes, by -1/0/1 for 8.
template <bool kFullWidth>
struct KeyOrderOf {
  static std::uint64_t KeyOf(const void* element) {
    std::uint64_t key;
    std::memcpy(&key, element, sizeof key);
    return key;
  }
  static std::int64_t Compare(std::uint64_t a, std::uint64_t b) {
    // Subtracting full-width keys could wrap: 0 minus 2^64 - 1 gives 1, the wrong sign. Keys of 7
    // bytes stay below 2^56.
    if constexpr (kFullWidth) return CompareKeys(a, b);
    return KeyDifference(a, b);
  }
  std::int64_t operator()(const void* a, const void* b) const {
    return Compare(KeyOf(a), KeyOf(b));
  }
  std::int64_t CompareWithKey(const void* element, std::uint64_t key) const {
    return Compare(KeyOf(element), key);
  }
};

}  // namespace

void FillBlockKeysOfOrder(const unsigned char* text, std::int64_t count, std::int32_t order,
                          std::uint64_t* keys) {
  // The last block starts at count - 1, so 100 keys of order 7 need 106 readable bytes.
  for (std::int64_t i = 0; i < count; ++i) keys[i] = BlockKey(text + i, order);
}

void SortBlockKeysOfOrder(std::uint64_t* keys, std::int64_t count, std::int32_t order) {
  if (count < 2) return;
  if (order >= kMaxKeyOrder)
    Quicksort(keys, static_cast<std::uint64_t>(count), sizeof *keys, KeyOrderOf<true>{});
  else
    Quicksort(keys, static_cast<std::uint64_t>(count), sizeof *keys, KeyOrderOf<false>{});
}

}  // namespace tesserine
