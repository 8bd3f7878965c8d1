// The rebuild's hot loop and its random-access floor, written here with the
// prefetch distance as a template parameter, so that the benchmarks can put
// several distances side by side. CopyBlocksAhead is the shipped loop of
// decompressor/rebuild.cpp (three triads a pass, every index checked, the
// entries prefetched kPasses passes ahead); GatherBlocksAhead makes the same
// loads in the same order and nothing else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formats/byte_order.h"
#include "rebuild_room.h"

namespace tesserine_bench {

// The distance of the shipped loop, in passes of three triads.
inline constexpr std::int64_t kShippedPrefetchPasses = 12;

// Calls body.template operator()<R>() with R = order, for orders 1 to 8,
// so that the loops see the order as a constant (k * R a shift or an lea).
template <typename Body>
decltype(auto) WithWideOrder(int order, Body&& body) {
  switch (order) {
    case 1: return body.template operator()<1>();
    case 2: return body.template operator()<2>();
    case 3: return body.template operator()<3>();
    case 4: return body.template operator()<4>();
    case 5: return body.template operator()<5>();
    case 6: return body.template operator()<6>();
    case 7: return body.template operator()<7>();
    default: return body.template operator()<8>();
  }
}

// A triad in one 4-byte load; the payload's slack makes the fourth byte
// readable after the last triad.
inline std::uint32_t LoadTriad(const unsigned char* triad) {
  return tesserine::LoadLittleEndian24Wide(triad);
}

inline std::uint64_t LoadWord64(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline void StoreWord64(unsigned char* p, std::uint64_t word) {
  std::memcpy(p, &word, sizeof word);
}

template <int kOrder>
inline const unsigned char* EntryAt(const unsigned char* pool, std::uint32_t k) {
  return pool + std::size_t{k} * kOrder;
}

// A prefetch of a not yet checked index: the address is formed as an
// integer, since it may lie past the pool; a prefetch never faults.
template <int kOrder>
inline void PrefetchEntryAt(const unsigned char* pool, std::uint32_t k) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(pool) +
                                                   std::uintptr_t{k} * kOrder));
}

// The entries of the three triads at `triad`.
template <int kOrder>
inline void PrefetchPass(const unsigned char* pool, const unsigned char* triad) {
  PrefetchEntryAt<kOrder>(pool, LoadTriad(triad));
  PrefetchEntryAt<kOrder>(pool, LoadTriad(triad + 3));
  PrefetchEntryAt<kOrder>(pool, LoadTriad(triad + 6));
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
    PrefetchPass<kOrder>(pool, triad + 9 * kPasses);
    sum += LoadWord64(EntryAt<kOrder>(pool, LoadTriad(triad)));
    sum += LoadWord64(EntryAt<kOrder>(pool, LoadTriad(triad + 3)));
    sum += LoadWord64(EntryAt<kOrder>(pool, LoadTriad(triad + 6)));
  }
  for (; triad != triads_end; triad += 3)
    sum += LoadWord64(EntryAt<kOrder>(pool, LoadTriad(triad)));
  return sum;
}

// Three triads checked, then copied; false, copying nothing, at a damaged
// index (a branch good data never takes).
template <int kOrder>
inline bool CopyPass(const unsigned char* __restrict pool, const unsigned char* __restrict triad,
                     unsigned char* __restrict text, std::uint32_t last_entry) {
  const std::uint32_t k0 = LoadTriad(triad);
  const std::uint32_t k1 = LoadTriad(triad + 3);
  const std::uint32_t k2 = LoadTriad(triad + 6);
  if (std::max(k0, std::max(k1, k2)) > last_entry) [[unlikely]] return false;
  StoreWord64(text, LoadWord64(EntryAt<kOrder>(pool, k0)));
  StoreWord64(text + kOrder, LoadWord64(EntryAt<kOrder>(pool, k1)));
  StoreWord64(text + 2 * kOrder, LoadWord64(EntryAt<kOrder>(pool, k2)));
  return true;
}

// The `count` blocks, each one 8-byte copy in ascending order (the bytes a
// copy writes past its block are overwritten by the next one), so `text`
// needs 8 - R bytes after the last block. False at a damaged index.
// Cursors, as in the shipped loop: a pass ends in two adds and a compare.
template <int kOrder, std::int64_t kPasses>
bool CopyBlocksAhead(const unsigned char* __restrict pool, std::uint32_t last_entry,
                     const unsigned char* __restrict triads, unsigned char* __restrict text,
                     std::int64_t count) {
  const std::int64_t passes = count / 3;
  const unsigned char* const prefetching_end = PrefetchingEnd(triads, passes, kPasses);
  const unsigned char* const passes_end = triads + 9 * passes;
  const unsigned char* triad = triads;
  for (; triad != prefetching_end; triad += 9, text += 3 * kOrder) {
    PrefetchPass<kOrder>(pool, triad + 9 * kPasses);
    if (!CopyPass<kOrder>(pool, triad, text, last_entry)) return false;
  }
  for (; triad != passes_end; triad += 9, text += 3 * kOrder)
    if (!CopyPass<kOrder>(pool, triad, text, last_entry)) return false;
  for (std::int64_t rest = count % 3; rest > 0; --rest, triad += 3, text += kOrder) {
    const std::uint32_t k = LoadTriad(triad);
    if (k > last_entry) return false;
    StoreWord64(text, LoadWord64(EntryAt<kOrder>(pool, k)));
  }
  return true;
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
    return CopyBlocksAhead<kOrder, kPasses>(pool, last_entry, triads, text, count);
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
