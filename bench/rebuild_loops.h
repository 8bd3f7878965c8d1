// The rebuild's hot loop and its random-access floor over a container's
// payload, with the prefetch distance as a template parameter, so that the
// benchmarks can put several distances side by side. RebuildAhead runs the
// shipped loop of decompressor/wide_copy.h (three triads a pass, every
// index checked, the entries prefetched kPasses passes ahead);
// GatherFloorSum makes the same pool loads in the same order and nothing
// else. Both read a PayloadView: the pool, then the triads, wherever the
// payload lies (laid out with slack after it, or the caller's bare
// container), and how many triads the wide loads may take there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decompressor/wide_copy.h"
#include "tesserine.h"

namespace tesserine_bench {

using tesserine::WithWideOrder;

struct PayloadView {
  const unsigned char* pool = nullptr;
  const unsigned char* triads = nullptr;
  int order = 0;
  std::int64_t entries = 0;
  std::int64_t count = 0;       // triads
  std::int64_t wide_count = 0;  // the first triads, those the wide loads and stores may take
  std::size_t text_size = 0;
};

// The fields of the `size`-byte container at `container`; stops the run
// when tesserine_read_fields refuses it.
tesserine_fields FieldsOfContainer(const unsigned char* container, std::size_t size);

// The view of the payload at `payload` for `fields`, of which `readable`
// bytes may be read, rebuilt into a text buffer of `text_capacity` bytes:
// the wide loads take the triads whose 4-byte loads and 8-byte entry loads
// stay inside `readable` and whose 8-byte stores stay inside the text's
// room, the bound the library's rebuild keeps. Stops the run for an order
// above 8.
PayloadView ViewOfPayload(const tesserine_fields& fields, const unsigned char* payload,
                          std::size_t readable, std::size_t text_capacity);

// The view of the `size`-byte container at `container` as the library's
// caller holds it, not a byte of slack after it, rebuilt into a text buffer
// of exactly N bytes.
PayloadView ViewOfContainer(const unsigned char* container, std::size_t size);

// The pool's bytes.
inline std::int64_t PoolBytes(const PayloadView& view) { return view.entries * view.order; }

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
template <std::size_t kOrder, std::size_t kPasses>
std::uint64_t GatherBlocksAhead(const unsigned char* __restrict pool,
                                const unsigned char* __restrict triads, std::int64_t count) {
  const std::int64_t passes = count / 3;
  const unsigned char* const prefetching_end = PrefetchingEnd(triads, passes, kPasses);
  const unsigned char* const triads_end = triads + 3 * count;
  std::uint64_t sum = 0;
  const unsigned char* triad = triads;
  if constexpr (kPasses > 0) {
    for (; triad != prefetching_end; triad += 9) {
      tesserine::PrefetchPoolEntries<kOrder>(pool, triad + 9 * kPasses);
      sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad)));
      sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad + 3)));
      sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad + 6)));
    }
  }
  for (; triad + 9 <= triads_end; triad += 9) {
    sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad)));
    sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad + 3)));
    sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad + 6)));
  }
  for (; triad != triads_end; triad += 3)
    sum += LoadWord64(tesserine::EntryOf<kOrder>(pool, tesserine::LoadTriad(triad)));
  return sum;
}

// The R bytes of the entries of the triads past the wide ones, each read
// exactly, summed.
std::uint64_t ExactTailSum(const PayloadView& view);

// The random-access floor of the view's rebuild at a fetch distance of
// kPasses: every entry's 8 bytes (the exact R for the triads past the wide
// ones) folded into a sum.
template <std::size_t kPasses>
std::uint64_t GatherFloorSumAt(const PayloadView& view) {
  const std::uint64_t wide = WithWideOrder(view.order, [&]<std::size_t kOrder>() {
    return GatherBlocksAhead<kOrder, kPasses>(view.pool, view.triads, view.wide_count);
  });
  return wide + ExactTailSum(view);
}

// The floor at the distance the shipped loop takes for this pool: none for
// a pool that stays cached, kPrefetchPasses for a larger one.
inline std::uint64_t GatherFloorSum(const PayloadView& view) {
  return tesserine::FetchesAhead(static_cast<std::size_t>(PoolBytes(view)))
             ? GatherFloorSumAt<tesserine::kPrefetchPasses>(view)
             : GatherFloorSumAt<0>(view);
}

// The same sum the plain way, one triad after the other with every index
// checked, to check the floor against.
std::uint64_t PlainGatherSum(const PayloadView& view);

// The direct rebuild of the view's text into `text` with the loop above:
// every block wide, then the literal bytes. False for a view whose wide
// loads do not take every triad, or at a damaged triad.
template <std::size_t kPasses>
bool RebuildAhead(const PayloadView& view, unsigned char* text) {
  if (view.entries == 0 || view.wide_count != view.count) return false;
  const auto last_entry = static_cast<std::uint32_t>(view.entries - 1);
  const bool copied = WithWideOrder(view.order, [&]<std::size_t kOrder>() {
    return tesserine::CopyBlocksWide<kOrder, kPasses>(view.pool, last_entry, view.triads, text,
                                                      view.count);
  });
  if (!copied) return false;
  const auto blocks_bytes = static_cast<std::size_t>(view.count * view.order);
  std::memcpy(text + blocks_bytes, view.triads + 3 * view.count, view.text_size - blocks_bytes);
  return true;
}

}  // namespace tesserine_bench
