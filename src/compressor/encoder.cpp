#include "compressor/encoder.h"

#include <cstring>

#include "formats/container.h"

namespace tesserine {
namespace {

// The same unsigned byte order as CompareBlocks, over all `order` bytes.
int CompareWithEntry(const unsigned char* block, const unsigned char* pool, std::int32_t index,
                     std::int32_t order) {
  const unsigned char* entry = pool + std::int64_t{index} * order;
  return std::memcmp(block, entry, static_cast<std::size_t>(order));
}

void PutTriad(std::int32_t index, unsigned char* out) {
  const auto value = static_cast<std::uint32_t>(index);
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
}

}  // namespace

std::int32_t FindBlockIndex(const unsigned char* block, const unsigned char* pool,
                            std::int32_t entries, std::int32_t order) {
  if (entries <= 0) return kNoBlockIndex;  // no entry to compare with
  std::int32_t lo = 0;
  std::int32_t hi = entries - 1;
  // The matching entry, if any, stays within lo..hi: a smaller block only
  // lowers hi to mid, a greater one only raises lo to mid.
  if (hi >= 2) {
    while (hi - lo > 1) {
      const std::int32_t mid = (lo + hi) / 2;
      const int result = CompareWithEntry(block, pool, mid, order);
      if (result == 0) return mid;
      if (result < 0)
        hi = mid;
      else
        lo = mid;
    }
  }
  if (CompareWithEntry(block, pool, lo, order) == 0) return lo;
  if (CompareWithEntry(block, pool, hi, order) == 0) return hi;
  return kNoBlockIndex;
}

Failure CheckPoolForOrder(std::int64_t pool_length, std::int32_t order) {
  if (order <= 0 || pool_length % order != 0)
    return Fail(Status::kPoolFileDamaged, pool_length, order);
  if (pool_length / order > kMaxPoolEntries)
    return Fail(Status::kPoolFileDamaged, pool_length, order);
  return Fail(Status::kOk);
}

Failure EncodeTriads(const unsigned char* text, std::int64_t first_block, std::int64_t blocks,
                     std::int32_t order, const unsigned char* pool, std::int32_t entries,
                     unsigned char* out) {
  for (std::int64_t k = first_block; k < first_block + blocks; ++k) {
    const std::int64_t offset = k * order;
    const std::int32_t index = FindBlockIndex(text + offset, pool, entries, order);
    if (index == kNoBlockIndex) return Fail(Status::kBlockNotInPool, offset);
    PutTriad(index, out);
    out += kTriadLength;
  }
  return Fail(Status::kOk);
}

}  // namespace tesserine
