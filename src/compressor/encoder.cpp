#include "compressor/encoder.h"

#include <algorithm>
#include <cstring>

#include "compressor/block_keys.h"
#include "formats/byte_order.h"
#include "formats/container.h"

namespace tesserine {
namespace {

// Blocks in the unsigned byte order of memcmp over all `order` bytes, as the
// census sorts them.
int CompareWithEntry(const unsigned char* block, const unsigned char* pool, std::int32_t index,
                     std::int32_t order) {
  const unsigned char* entry = pool + std::int64_t{index} * order;
  return std::memcmp(block, entry, static_cast<std::size_t>(order));
}

void PutTriad(std::int32_t index, unsigned char* out) {
  StoreLittleEndian24(static_cast<std::uint32_t>(index), out);
}

// Searches for order 7 run side by side, kSearchLanes at a time.
//
// Each lane takes exactly the steps FindBlockIndex takes for its block, so
// it finds the same index: the same mids, the same stop at an equal mid, the
// same tests of lo and hi at the end. Only the order in which the machine
// runs the steps changes. One search alone waits for memory at almost every
// step once the pool is larger than the cache; running the lanes in lock
// step, with the next mid of each lane fetched ahead, lets those waits
// overlap. Blocks and entries are compared as keys, one integer comparison
// each. The lane count is the fastest one measured (doc/bench/results.md,
// "How the program keeps every byte").
constexpr int kSearchLanes = 32;

struct SearchLane {
  std::uint64_t key;
  std::int32_t lo;
  std::int32_t hi;
  std::int32_t index;  // the entry found, or kNoBlockIndex
};

std::uint64_t EntryKey(const unsigned char* pool, std::int32_t index) {
  return BlockKey7(pool + std::int64_t{index} * kKeyOrder);
}

void PrefetchEntry(const unsigned char* pool, std::int32_t index) {
  __builtin_prefetch(pool + std::int64_t{index} * kKeyOrder);
}

// One halving step of a lane whose range is still wider than two entries.
// Returns whether the lane goes on.
bool StepLane(SearchLane* lane, const unsigned char* pool) {
  const std::int32_t mid = (lane->lo + lane->hi) / 2;
  const std::uint64_t entry = EntryKey(pool, mid);
  if (lane->key == entry) {
    lane->index = mid;
    return false;
  }
  // Branch-free: which way a block goes is as good as random.
  const bool below = lane->key < entry;
  lane->hi = below ? mid : lane->hi;
  lane->lo = below ? lane->lo : mid;
  if (lane->hi - lane->lo <= 1) return false;
  PrefetchEntry(pool, (lane->lo + lane->hi) / 2);
  return true;
}

// The last tests of a lane that found no equal mid: lo, then hi.
void FinishLane(SearchLane* lane, const unsigned char* pool) {
  if (lane->index != kNoBlockIndex) return;
  if (lane->key == EntryKey(pool, lane->lo))
    lane->index = lane->lo;
  else if (lane->key == EntryKey(pool, lane->hi))
    lane->index = lane->hi;
}

// Finds the entries of `count` (at most kSearchLanes) blocks from `block`.
void SearchLanes(const unsigned char* block, int count, const unsigned char* pool,
                 std::int32_t entries, SearchLane* lanes) {
  bool stepping[kSearchLanes];
  for (int g = 0; g < count; ++g) {
    lanes[g] = SearchLane{BlockKey7(block + g * kKeyOrder), 0, entries - 1, kNoBlockIndex};
    stepping[g] = entries - 1 >= 2;  // as FindBlockIndex: no halving below 3 entries
    if (stepping[g]) PrefetchEntry(pool, (entries - 1) / 2);
  }
  for (bool any = true; any;) {
    any = false;
    for (int g = 0; g < count; ++g) {
      if (!stepping[g]) continue;
      stepping[g] = StepLane(&lanes[g], pool);
      any = any || stepping[g];
    }
  }
  for (int g = 0; g < count; ++g) FinishLane(&lanes[g], pool);
}

Failure EncodeTriadsInLanes(const unsigned char* text, std::int64_t first_block,
                            std::int64_t blocks, const unsigned char* pool, std::int32_t entries,
                            unsigned char* out) {
  SearchLane lanes[kSearchLanes];
  const std::int64_t end = first_block + blocks;
  for (std::int64_t k = first_block; k < end; k += kSearchLanes) {
    const int count = static_cast<int>(std::min<std::int64_t>(kSearchLanes, end - k));
    SearchLanes(text + k * kKeyOrder, count, pool, entries, lanes);
    for (int g = 0; g < count; ++g) {
      if (lanes[g].index == kNoBlockIndex)
        return Fail(Status::kBlockNotInPool, (k + g) * kKeyOrder);
      PutTriad(lanes[g].index, out);
      out += kTriadLength;
    }
  }
  return Ok();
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
  return Ok();
}

Failure EncodeTriads(const unsigned char* text, std::int64_t first_block, std::int64_t blocks,
                     std::int32_t order, const unsigned char* pool, std::int32_t entries,
                     unsigned char* out) {
  if (order == kKeyOrder && entries > 0)
    return EncodeTriadsInLanes(text, first_block, blocks, pool, entries, out);
  for (std::int64_t k = first_block; k < first_block + blocks; ++k) {
    const std::int64_t offset = k * order;
    const std::int32_t index = FindBlockIndex(text + offset, pool, entries, order);
    if (index == kNoBlockIndex) return Fail(Status::kBlockNotInPool, offset);
    PutTriad(index, out);
    out += kTriadLength;
  }
  return Ok();
}

}  // namespace tesserine
