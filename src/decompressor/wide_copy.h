// The rebuild's hot loop for orders 1 to 8: one 8-byte copy per triad, the
// pool entries fetched ahead. A header of its own so that the benchmarks
// can run the very loop the program runs, at other fetch distances too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decompressor/rebuild_tuning.h"
#include "formats/byte_order.h"

namespace tesserine {

// The triad at `p` as an index, in one 4-byte load: the fourth byte belongs
// to the next triad, a literal byte or the slack after the payload.
inline std::uint32_t LoadTriad(const unsigned char* p) { return LoadLittleEndian24Wide(p); }

// One 8-byte copy whatever the order: a single load and store on machines
// that allow unaligned access, and the compiler sees no loop.
inline void CopyWide(unsigned char* __restrict to, const unsigned char* __restrict from) {
  std::uint64_t word;
  std::memcpy(&word, from, sizeof word);
  std::memcpy(to, &word, sizeof word);
}

// The entry of a checked index `k`.
template <std::size_t kOrder>
inline const unsigned char* EntryOf(const unsigned char* pool, std::size_t k) {
  return pool + k * kOrder;
}

// Asks for the entry of an index that is not checked yet (its pass comes
// later) to be fetched. The address is formed as an integer, since it may
// lie past the pool for a damaged index; a prefetch never faults.
template <std::size_t kOrder>
inline void PrefetchPoolEntry(const unsigned char* pool, std::uint32_t k) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(pool) +
                                                   std::uintptr_t{k} * kOrder));
}
// The same for the three triads of the pass at `triad`.
template <std::size_t kOrder>
inline void PrefetchPoolEntries(const unsigned char* pool, const unsigned char* triad) {
  PrefetchPoolEntry<kOrder>(pool, LoadTriad(triad));
  PrefetchPoolEntry<kOrder>(pool, LoadTriad(triad + 3));
  PrefetchPoolEntry<kOrder>(pool, LoadTriad(triad + 6));
}

// Keeps an index loaded from the triads in a register: its check and its
// copy then see the same value, even should the compiler prefer to load it
// twice and the triads (a mapped file) change in between. Costs nothing.
// Widened first, as the address arithmetic wants it anyway, so that the
// register needs no second zero extension.
inline std::size_t Pinned(std::uint32_t index) {
  std::size_t k = index;
#if defined(__GNUC__)
  asm("" : "+r"(k));
#endif
  return k;
}

// Three triads: three index loads, a test that all three name pool entries
// (a branch that good data never takes, so it costs next to nothing), then
// three 8-byte copies. Returns false, copying nothing, at a damaged index.
template <std::size_t kOrder>
inline bool CopyPass(const unsigned char* __restrict pool, const unsigned char* __restrict triad,
                     unsigned char* __restrict text, std::uint32_t last_entry) {
  const std::size_t k0 = Pinned(LoadTriad(triad));
  const std::size_t k1 = Pinned(LoadTriad(triad + 3));
  const std::size_t k2 = Pinned(LoadTriad(triad + 6));
  if (std::max(k0, std::max(k1, k2)) > last_entry) [[unlikely]] return false;
  CopyWide(text, EntryOf<kOrder>(pool, k0));
  CopyWide(text + kOrder, EntryOf<kOrder>(pool, k1));
  CopyWide(text + 2 * kOrder, EntryOf<kOrder>(pool, k2));
  return true;
}

// The hot loop for orders 1 to 8, with the order a constant so that k * R is
// a shift or an lea. Blocks go in ascending order: the bytes a copy writes
// past its block are overwritten by the next one. Three triads a pass let
// the three pool loads overlap (__restrict lets them run ahead of the
// stores). Every index is checked before its copy, so no read goes past
// the pool's last entry and its 8 bytes; the loop stops at the first pass
// with a damaged index and returns false. kPasses 0 fetches nothing ahead,
// for a pool that stays cached. The buffers: `text` takes 8 - R
// bytes past the last block, and 8 bytes are readable from the start of
// every entry (past the last one, the triads), and 1 past the last triad.
template <std::size_t kOrder, std::size_t kPasses = kPrefetchPasses>
bool CopyBlocksWide(const unsigned char* __restrict pool, std::uint32_t last_entry,
                    const unsigned char* __restrict triads, unsigned char* __restrict text,
                    std::size_t count) {
  const unsigned char* triad = triads;
  const std::size_t passes = count / 3;
  const unsigned char* const passes_end = triads + 9 * passes;
  // The passes that can prefetch: their look-ahead triads lie inside the
  // triads, so the prefetch reads nothing the contract does not cover.
  const unsigned char* const prefetching_end =
      passes > kPasses ? triads + 9 * (passes - kPasses) : triads;
  // Cursors rather than an index: the pass ends in two adds and a compare.
  if constexpr (kPasses > 0) {
    for (; triad != prefetching_end; triad += 9, text += 3 * kOrder) {
      PrefetchPoolEntries<kOrder>(pool, triad + 9 * kPasses);
      if (!CopyPass<kOrder>(pool, triad, text, last_entry)) return false;
    }
  }
  for (; triad != passes_end; triad += 9, text += 3 * kOrder)
    if (!CopyPass<kOrder>(pool, triad, text, last_entry)) return false;
  for (std::size_t rest = count % 3; rest > 0; --rest, triad += 3, text += kOrder) {
    const std::size_t k = Pinned(LoadTriad(triad));  // the one or two after the last full pass
    if (k > last_entry) return false;
    CopyWide(text, EntryOf<kOrder>(pool, k));
  }
  return true;
}

// Calls body.template operator()<R>() with R = order, for orders 1 to 8,
// so that a loop sees the order as a constant (k * R a shift or an lea).
// Orders above 8 are the caller's to keep out: they take exact copies.
// The one switch over the orders, for the rebuild and its benchmarks.
template <typename Body>
decltype(auto) WithWideOrder(std::size_t order, Body&& body) {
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

}  // namespace tesserine
