#include "compressor/encoder.h"

#include <algorithm>
#include <cstdint>

#include "compressor/block_keys.h"
#include "compressor/compressor_tuning.h"
#include "formats/byte_order.h"
#include "formats/container.h"

namespace tesserine {
namespace {

// Searches run side by side, kSearchLanes at a time.
//
// Each lane takes exactly the steps of a plain binary search for its block:
// it halves lo .. hi at mid = (lo + hi) / 2 while the range holds more than
// two entries (none below three), stops at an equal mid, and at the end
// tests lo, then hi. Only the order in which the machine runs the steps
// differs. One search alone waits for memory at almost every step once the
// pool is larger than the cache; running the lanes in lock step, with the
// next mid of each lane fetched ahead, lets those waits overlap. Blocks and
// entries are compared as keys, one integer comparison each.
// A lane's entries are signed 32-bit numbers: a pool has at most 2^24 of
// them, and with signed ones the compiler makes the step's two selects
// conditional moves, where with unsigned ones it made a branch that the
// random way of each block mispredicts half the time (the encoding took
// 1.6 times as long, measured on 30 MB of gcide).
using LaneEntry = std::int32_t;
constexpr LaneEntry kNoEntry = -1;

struct SearchLane {
  std::uint64_t key;
  LaneEntry lo;
  LaneEntry hi;
  LaneEntry index;  // the entry found, or kNoEntry
};

std::uint64_t EntryKey(const unsigned char* pool, LaneEntry index) {
  return BlockKey7(pool + std::int64_t{index} * std::int64_t{kKeyOrder});
}

void PrefetchSearchEntry(const unsigned char* pool, LaneEntry index) {
  __builtin_prefetch(pool + std::int64_t{index} * std::int64_t{kKeyOrder});
}

// One halving step of a lane whose range is still wider than two entries.
// Returns whether the lane goes on.
bool StepLane(SearchLane* lane, const unsigned char* pool) {
  const LaneEntry mid = (lane->lo + lane->hi) / 2;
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
  PrefetchSearchEntry(pool, (lane->lo + lane->hi) / 2);
  return true;
}

// The last tests of a lane that found no equal mid: lo, then hi.
void FinishLane(SearchLane* lane, const unsigned char* pool) {
  if (lane->index != kNoEntry) return;
  if (lane->key == EntryKey(pool, lane->lo))
    lane->index = lane->lo;
  else if (lane->key == EntryKey(pool, lane->hi))
    lane->index = lane->hi;
}

// Finds the entries of `count` (at most kSearchLanes) blocks from `block`
// in a pool of at least one entry.
void SearchLanes(const unsigned char* block, int count, const unsigned char* pool,
                 LaneEntry entries, SearchLane* lanes) {
  bool stepping[kSearchLanes];
  for (int g = 0; g < count; ++g) {
    lanes[g] = SearchLane{BlockKey7(block + std::size_t(g) * kKeyOrder), 0, entries - 1, kNoEntry};
    stepping[g] = entries - 1 >= 2;  // no halving below 3 entries
    if (stepping[g]) PrefetchSearchEntry(pool, (entries - 1) / 2);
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

// The triads of blocks first_block .. end - 1 over a pool of at least one
// entry.
CodecResult EncodeTriadsInLanes(const unsigned char* text, std::size_t first_block,
                                std::size_t end, const unsigned char* pool,
                                LaneEntry entries, unsigned char* out) {
  SearchLane lanes[kSearchLanes];
  for (std::size_t k = first_block; k < end; k += kSearchLanes) {
    const int count = static_cast<int>(std::min(kSearchLanes, end - k));
    SearchLanes(text + k * kKeyOrder, count, pool, entries, lanes);
    for (int g = 0; g < count; ++g) {
      if (lanes[g].index == kNoEntry)
        return CodecFail(CodecStatus::kBlockNotInPool, (k + std::size_t(g)) * kKeyOrder);
      StoreLittleEndian24(static_cast<std::uint32_t>(lanes[g].index), out);
      out += kTriadLength;
    }
  }
  return CodecOk();
}

}  // namespace

bool IsEncodablePool(std::size_t pool_length) {
  return pool_length % kKeyOrder == 0 && pool_length / kKeyOrder <= kMaxPoolEntries;
}

CodecResult EncodeTriads(const unsigned char* text, std::size_t first_block, std::size_t blocks,
                         const unsigned char* pool, std::size_t entries, unsigned char* out) {
  // No entry to compare with: the first block is missing.
  if (entries == 0 && blocks > 0)
    return CodecFail(CodecStatus::kBlockNotInPool, first_block * kKeyOrder);
  // A pool has at most 2^24 entries.
  return EncodeTriadsInLanes(text, first_block, first_block + blocks, pool,
                             static_cast<LaneEntry>(entries), out);
}

}  // namespace tesserine
