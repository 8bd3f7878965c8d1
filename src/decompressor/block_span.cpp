#include "decompressor/block_span.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decompressor/rebuild_tuning.h"
#include "decompressor/wide_copy.h"
#include "formats/byte_order.h"

namespace tesserine {
namespace {

// The wide loop for the container's order, fetching pool entries ahead
// only where the pool is too large to stay cached (FetchesAhead).
bool CopyBlocksWideForPool(const ContainerFields& fields, const unsigned char* pool,
                           std::uint32_t last_entry, const unsigned char* triads,
                           unsigned char* to, std::size_t count) {
  const bool fetch_ahead = FetchesAhead(fields.pool_length);
  return WithWideOrder(fields.order, [&]<std::size_t kOrder>() {
    return fetch_ahead ? CopyBlocksWide<kOrder, kPrefetchPasses>(pool, last_entry, triads, to, count)
                       : CopyBlocksWide<kOrder, 0>(pool, last_entry, triads, to, count);
  });
}

// Blocks first .. end - 1 copied with exactly R bytes each to `to` on,
// every index checked first: the blocks whose wide loads or stores would
// pass the end of a buffer, and every block of an order above 8. Such a
// block does not fit one 8-byte copy, and a second hot loop of wider
// copies would serve only containers that the program never writes (it
// writes order 7): a copy of R bytes is right for every order, and fast
// enough for them. False at a damaged index.
bool CopyBlocksExact(const ContainerFields& fields, const unsigned char* pool,
                     const unsigned char* triads, std::size_t first, std::size_t end,
                     unsigned char* to) {
  const std::size_t entries = PoolEntries(fields);
  const std::size_t order = fields.order;
  for (std::size_t i = first; i < end; ++i, to += order) {
    const std::size_t k = Pinned(LoadLittleEndian24(triads + kTriadLength * i));
    if (k >= entries) return false;
    std::memcpy(to, pool + k * order, order);
  }
  return true;
}

// The end of the blocks from `first` on (below `end`) that the wide loop
// may take, block `first` going to the start of `room` writable bytes:
// every 8-byte store ends inside the room, every 4-byte index load and
// 8-byte entry load inside the `readable` bytes of the payload.
std::size_t WideBlocksEnd(const ContainerFields& fields, std::size_t readable,
                          std::size_t first, std::size_t end, std::size_t room) {
  if (fields.order > kWideOrderLimit) return first;
  const std::size_t order = fields.order;
  const std::size_t pool = fields.pool_length;
  // The last entry's 8 bytes run 8 - R bytes past the pool.
  if (readable < pool + kWideCopyLength - order || readable < pool + kIndexLoadLength)
    return first;
  if (room < kWideCopyLength) return first;
  const std::size_t by_room = first + (room - kWideCopyLength) / order + 1;
  const std::size_t by_loads = (readable - pool - kIndexLoadLength) / kTriadLength + 1;
  return std::max(first, std::min({end, by_room, by_loads}));
}

// The span in `slices` slices on the workers, each within its own room.
bool RebuildSpanOnWorkers(const ContainerFields& fields, const unsigned char* payload,
                          std::size_t readable, std::size_t first, std::size_t end,
                          unsigned char* to, std::size_t room, std::size_t slices,
                          WorkerThreads* workers) {
  bool intact[kSlicesPerWorker * kMostWorkers];  // one a slice, each set by its own thread
  const std::size_t order = fields.order;
  ForEachSlice(workers, end - first, slices, [&](const Slice& slice) {
    const std::size_t skipped = slice.first * order;
    const std::size_t slice_room =
        slice.index + 1 == slices ? room - skipped : (slice.end - slice.first) * order;
    intact[slice.index] = RebuildSpan(fields, payload, readable, first + slice.first,
                                      first + slice.end, to + skipped, slice_room);
  });
  return std::all_of(intact, intact + slices, [](bool whole) { return whole; });
}

}  // namespace

bool RebuildSpan(const ContainerFields& fields, const unsigned char* payload,
                 std::size_t readable, std::size_t first, std::size_t end, unsigned char* to,
                 std::size_t room) {
  const unsigned char* triads = payload + TriadsOffset(fields);
  const std::size_t wide_end = WideBlocksEnd(fields, readable, first, end, room);
  if (wide_end > first) {
    const std::size_t entries = PoolEntries(fields);
    // With no entry, every triad is damaged.
    if (entries == 0) return false;
    if (!CopyBlocksWideForPool(fields, payload, static_cast<std::uint32_t>(entries - 1),
                               triads + kTriadLength * first, to, wide_end - first))
      return false;
  }
  return CopyBlocksExact(fields, payload, triads, wide_end, end,
                         to + (wide_end - first) * fields.order);
}

bool RebuildSpanSliced(const ContainerFields& fields, const unsigned char* payload,
                       std::size_t readable, std::size_t first, std::size_t end,
                       unsigned char* to, std::size_t room, WorkerThreads* workers,
                       std::size_t fewest_blocks) {
  const std::size_t slices = SliceCount(end - first, fewest_blocks, workers, kSlicesPerWorker);
  if (slices == 1) return RebuildSpan(fields, payload, readable, first, end, to, room);
  return RebuildSpanOnWorkers(fields, payload, readable, first, end, to, room, slices, workers);
}

std::size_t FirstDamagedTriad(const ContainerFields& fields, const unsigned char* payload,
                              std::size_t first, std::size_t end) {
  const unsigned char* triads = payload + TriadsOffset(fields);
  const std::size_t entries = PoolEntries(fields);
  for (std::size_t i = first; i < end; ++i) {
    const std::size_t k = LoadLittleEndian24(triads + kTriadLength * i);
    if (k >= entries) return k;
  }
  return entries;
}

}  // namespace tesserine
