// The rebuild's hot loop and its random-access floor, with the prefetch
// distance as a template parameter, so that the benchmarks can put several
// distances side by side. RebuildAhead runs the shipped loop of
// decompressor/wide_copy.h (three triads a pass, every index checked, the
// entries prefetched kPasses passes ahead); GatherBlocksAhead makes the same
// loads in the same order and nothing else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decompressor/wide_copy.h"
#include "rebuild_room.h"

namespace tesserine_bench {

using tesserine::WithWideOrder;

inline std::uint64_t LoadWord64(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Where the passes that can prefetch end: their look-ahead triads lie
// inside the triads.
inline const unsigned char* PrefetchingEnd(const unsigned char* triads, std::int64_t passes,
                                           std::int64_t distance) {
  return passes > distance ? triads + 9 * (passes - distance) : triads;
}

// The 8 bytes of every triad's entry, folded into a sum that is returned,
// so that no load can be dropped. No check, no store: what is left is the
// triads' stream and one random pool load per triad.
template <int kOrder, std::int64_t kPasses>
std::uint64_t GatherBlocksAhead(const unsigned char* __restrict pool,
                                const unsigned char* __restrict triads, std::int64_t count) {
  const std::int64_t passes = count / 3;
  const unsigned char* const prefetching_end = PrefetchingEnd(triads, passes, kPasses);
  const unsigned char* const triads_end = triads + 3 * count;
  std::uint64_t sum = 0;
  const unsigned char* triad = triads;
  for (; triad != prefetching_end; triad += 9) {
    tesserine::PrefetchEntries<kOrder>(pool, triad + 9 * kPasses);
    sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad)));
    sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad + 3)));
    sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad + 6)));
  }
  for (; triad != triads_end; triad += 3)
    sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad)));
  return sum;
}

// The direct rebuild of the payload's text into `text` (N + kRebuildSlack
// bytes) with the loop above: every block wide, then the literal bytes.
template <std::int64_t kPasses>
bool RebuildAhead(const RebuildPayload& payload, unsigned char* text) {
  const tesserine::ContainerFields& fields = payload.fields;
  const unsigned char* const pool = payload.pool_buffer.data();
  const unsigned char* const triads = pool + fields.pool_length;
  const std::int64_t count = tesserine::TriadCount(fields);
  const std::int64_t entries = tesserine::PoolEntries(fields);
  if (entries == 0 || fields.order > 8) return false;
  const auto last_entry = static_cast<std::uint32_t>(entries - 1);
  const bool copied = WithWideOrder(fields.order, [&]<int kOrder>() {
    return tesserine::CopyBlocksWide<kOrder, kPasses>(pool, last_entry, triads, text, count);
  });
  if (!copied) return false;
  std::memcpy(text + count * fields.order, triads + 3 * count,
              static_cast<std::size_t>(tesserine::LiteralCount(fields)));
  return true;
}

// The random-access floor of the payload's rebuild: the gather's sum.
template <std::int64_t kPasses>
std::uint64_t GatherFloor(const RebuildPayload& payload) {
  const unsigned char* const pool = payload.pool_buffer.data();
  const unsigned char* const triads = pool + payload.fields.pool_length;
  const std::int64_t count = tesserine::TriadCount(payload.fields);
  return WithWideOrder(payload.fields.order, [&]<int kOrder>() {
    return GatherBlocksAhead<kOrder, kPasses>(pool, triads, count);
  });
}

}  // namespace tesserine_bench
