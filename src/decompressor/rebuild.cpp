#include "decompressor/rebuild.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formats/byte_order.h"

namespace tesserine {
namespace {

constexpr int kWideCopyLength = 8;
constexpr int kWideOrderLimit = 8;  // orders whose block fits one 8-byte copy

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

// Passes (of three triads) between the prefetch of a pool entry and its
// copy. A pool larger than the cache is read at random, one miss per triad;
// asking for the entries this far ahead keeps several misses in flight,
// while the fetched lines are still in the cache when the copy comes. The
// distance is the fastest one measured (README, "How it keeps every byte").
constexpr std::int64_t kPrefetchPasses = 12;

// The entry of a checked index `k`.
template <int kOrder>
inline const unsigned char* EntryOf(const unsigned char* pool, std::uint32_t k) {
  return pool + std::size_t{k} * kOrder;
}

// Asks for the entry of an index that is not checked yet (its pass comes
// later) to be fetched. The address is formed as an integer, since it may
// lie past the pool for a damaged index; a prefetch never faults.
template <int kOrder>
inline void PrefetchEntry(const unsigned char* pool, std::uint32_t k) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(pool) +
                                                   std::uintptr_t{k} * kOrder));
}
// The same for the three triads of the pass at `triad`.
template <int kOrder>
inline void PrefetchEntries(const unsigned char* pool, const unsigned char* triad) {
  PrefetchEntry<kOrder>(pool, LoadTriad(triad));
  PrefetchEntry<kOrder>(pool, LoadTriad(triad + 3));
  PrefetchEntry<kOrder>(pool, LoadTriad(triad + 6));
}

// Three triads: three index loads, a test that all three name pool entries
// (a branch that good data never takes, so it costs next to nothing), then
// three 8-byte copies. Returns false, copying nothing, at a damaged index.
template <int kOrder>
inline bool CopyPass(const unsigned char* __restrict pool, const unsigned char* __restrict triad,
                     unsigned char* __restrict text, std::uint32_t last_entry) {
  const std::uint32_t k0 = LoadTriad(triad);
  const std::uint32_t k1 = LoadTriad(triad + 3);
  const std::uint32_t k2 = LoadTriad(triad + 6);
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
// with a damaged index and returns false.
template <int kOrder>
bool CopyBlocksWide(const unsigned char* __restrict pool, std::uint32_t last_entry,
                    const unsigned char* __restrict triads, unsigned char* __restrict text,
                    std::int64_t count) {
  const unsigned char* triad = triads;
  const std::int64_t passes = count / 3;
  const unsigned char* const passes_end = triads + 9 * passes;
  // The passes that can prefetch: their look-ahead triads lie inside the
  // triads, so the prefetch reads nothing the contract does not cover.
  const unsigned char* const prefetching_end =
      passes > kPrefetchPasses ? triads + 9 * (passes - kPrefetchPasses) : triads;
  // Cursors rather than an index: the pass ends in two adds and a compare.
  for (; triad != prefetching_end; triad += 9, text += 3 * kOrder) {
    PrefetchEntries<kOrder>(pool, triad + 9 * kPrefetchPasses);
    if (!CopyPass<kOrder>(pool, triad, text, last_entry)) return false;
  }
  for (; triad != passes_end; triad += 9, text += 3 * kOrder)
    if (!CopyPass<kOrder>(pool, triad, text, last_entry)) return false;
  for (std::int64_t rest = count % 3; rest > 0; --rest, triad += 3, text += kOrder) {
    const std::uint32_t k = LoadTriad(triad);  // the one or two after the last full pass
    if (k > last_entry) return false;
    CopyWide(text, EntryOf<kOrder>(pool, k));
  }
  return true;
}

bool CopyBlocksWideForOrder(int order, const unsigned char* pool, std::uint32_t last_entry,
                            const unsigned char* triads, unsigned char* text, std::int64_t count) {
  switch (order) {
    case 1: return CopyBlocksWide<1>(pool, last_entry, triads, text, count);
    case 2: return CopyBlocksWide<2>(pool, last_entry, triads, text, count);
    case 3: return CopyBlocksWide<3>(pool, last_entry, triads, text, count);
    case 4: return CopyBlocksWide<4>(pool, last_entry, triads, text, count);
    case 5: return CopyBlocksWide<5>(pool, last_entry, triads, text, count);
    case 6: return CopyBlocksWide<6>(pool, last_entry, triads, text, count);
    case 7: return CopyBlocksWide<7>(pool, last_entry, triads, text, count);
    default: return CopyBlocksWide<8>(pool, last_entry, triads, text, count);
  }
}

// Blocks copied with exactly R bytes each, every index checked first: orders
// above 8, and for small orders the last blocks whose 8-byte store would
// pass the end of the text buffer.
Failure CopyBlocksExact(const ContainerFields& fields, const unsigned char* pool,
                        const unsigned char* triads, unsigned char* text, std::int64_t first,
                        std::int64_t end) {
  const std::int64_t entries = PoolEntries(fields);
  const std::size_t order = static_cast<std::size_t>(fields.order);
  for (std::int64_t i = first; i < end; ++i) {
    const std::uint32_t k = LoadTriad(triads + 3 * i);
    if (k >= entries) return Fail(Status::kTriadOutOfRange, k, entries);
    std::memcpy(text + static_cast<std::size_t>(i) * order, pool + std::size_t{k} * order, order);
  }
  return Ok();
}

// The largest of `count` triads.
std::uint32_t LargestTriad(const unsigned char* triads, std::int64_t count) {
  std::uint32_t largest = 0;
  for (std::int64_t i = 0; i < count; ++i) largest = std::max(largest, LoadTriad(triads + 3 * i));
  return largest;
}

// How many leading blocks can take the 8-byte store inside the text buffer.
std::int64_t WideBlockCount(const ContainerFields& fields, std::size_t text_capacity) {
  if (fields.order > kWideOrderLimit || text_capacity < std::size_t{kWideCopyLength}) return 0;
  const std::uint64_t fitting =
      std::uint64_t{(text_capacity - kWideCopyLength) / std::size_t(fields.order)} + 1;
  const auto triads = static_cast<std::uint64_t>(TriadCount(fields));
  return static_cast<std::int64_t>(std::min(triads, fitting));  // unsigned: any capacity
}

}  // namespace

std::int64_t PoolBufferNeed(const ContainerFields& fields) {
  return PayloadLength(fields) + kWideLoadSlack;
}

Failure CheckRebuildRoom(const ContainerFields& fields, std::size_t pool_capacity,
                         std::size_t text_capacity) {
  const std::int64_t pool_need = PoolBufferNeed(fields);
  if (static_cast<std::uint64_t>(pool_need) > pool_capacity)
    return Fail(Status::kContainerTooLarge, pool_need, static_cast<std::int64_t>(pool_capacity));
  if (static_cast<std::uint64_t>(fields.original_size) > text_capacity)
    return Fail(Status::kContainerTooLarge, fields.original_size,
                static_cast<std::int64_t>(text_capacity));
  return Ok();
}

Failure RebuildText(const ContainerFields& fields, const unsigned char* pool_buffer,
                    std::size_t pool_capacity, unsigned char* text, std::size_t text_capacity) {
  const Failure room = CheckRebuildRoom(fields, pool_capacity, text_capacity);
  if (!Succeeded(room)) return room;

  const unsigned char* triads = pool_buffer + fields.pool_length;
  const std::int64_t triad_count = TriadCount(fields);
  const std::int64_t wide_count = WideBlockCount(fields, text_capacity);

  if (wide_count > 0) {
    const std::int64_t entries = PoolEntries(fields);
    // With no entry, every triad is damaged. The failure names the largest
    // index of the triads the loop covers, wherever it stopped.
    if (entries == 0 ||
        !CopyBlocksWideForOrder(fields.order, pool_buffer, static_cast<std::uint32_t>(entries - 1),
                                triads, text, wide_count))
      return Fail(Status::kTriadOutOfRange, LargestTriad(triads, wide_count), entries);
  }
  const Failure tail = CopyBlocksExact(fields, pool_buffer, triads, text, wide_count, triad_count);
  if (!Succeeded(tail)) return tail;

  const std::int64_t whole = triad_count * fields.order;
  std::memcpy(text + whole, triads + kTriadLength * static_cast<std::size_t>(triad_count),
              static_cast<std::size_t>(LiteralCount(fields)));
  return Ok();
}

Failure CheckContainerPrefix(const unsigned char* prefix, std::int64_t container_length,
                             std::size_t pool_capacity, std::size_t text_capacity,
                             ContainerFields* fields) {
  if (container_length < std::int64_t{kPoolOffset})
    return Fail(Status::kContainerTooShort, container_length, std::int64_t{kPoolOffset});
  *fields = DecodeContainerFields(prefix + kHeaderLength);
  const Failure valid = ValidateContainerFields(*fields, container_length);
  if (!Succeeded(valid)) return valid;
  return CheckRebuildRoom(*fields, pool_capacity, text_capacity);
}

Failure DecodeContainer(const unsigned char* container, std::size_t length,
                        unsigned char* pool_buffer, std::size_t pool_capacity,
                        unsigned char* text, std::size_t text_capacity, ContainerFields* fields) {
  const Failure prefix = CheckContainerPrefix(container, static_cast<std::int64_t>(length),
                                              pool_capacity, text_capacity, fields);
  if (!Succeeded(prefix)) return prefix;
  std::memcpy(pool_buffer, container + kPoolOffset,
              static_cast<std::size_t>(PayloadLength(*fields)));
  return RebuildText(*fields, pool_buffer, pool_capacity, text, text_capacity);
}

}  // namespace tesserine
