#include "decompressor/rebuild.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tesserine {
namespace {

constexpr std::uint32_t kTriadMask = 0xFFFFFF;
constexpr std::int64_t kLargestTriad = kTriadMask;
constexpr int kWideCopyLength = 8;
constexpr int kWideOrderLimit = 8;  // orders whose block fits one 8-byte copy

// The triad at `p` as an index. One 4-byte load, the fourth byte masked off;
// it belongs to the next triad, a literal byte or the slack after the payload.
inline std::uint32_t LoadTriad(const unsigned char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big)
    word = (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
  return word & kTriadMask;
}

// One 8-byte copy whatever the order: a single load and store on machines
// that allow unaligned access, and the compiler sees no loop.
inline void CopyWide(unsigned char* __restrict to, const unsigned char* __restrict from) {
  std::uint64_t word;
  std::memcpy(&word, from, sizeof word);
  std::memcpy(to, &word, sizeof word);
}

// Passes (of three triads) between the fetch of a pool entry and its copy.
// A pool larger than the cache is read at random, one miss per triad; asking
// for the entries this far ahead keeps several misses in flight, and the
// fetched lines are used before the cache drops them.
constexpr std::int64_t kFetchAheadPasses = 12;

// Asks for the pool entries of the three triads at `triad` to be fetched.
template <int kOrder>
inline void FetchEntriesAhead(const unsigned char* pool, const unsigned char* triad) {
  __builtin_prefetch(pool + std::size_t{LoadTriad(triad)} * kOrder);
  __builtin_prefetch(pool + std::size_t{LoadTriad(triad + 3)} * kOrder);
  __builtin_prefetch(pool + std::size_t{LoadTriad(triad + 6)} * kOrder);
}

// Three triads: three index loads, three 8-byte copies, the largest index
// kept.
template <int kOrder>
inline void CopyPass(const unsigned char* __restrict pool, const unsigned char* __restrict triad,
                     unsigned char* __restrict text, std::uint32_t* largest) {
  const std::uint32_t k0 = LoadTriad(triad);
  const std::uint32_t k1 = LoadTriad(triad + 3);
  const std::uint32_t k2 = LoadTriad(triad + 6);
  *largest = std::max(*largest, std::max(k0, std::max(k1, k2)));
  CopyWide(text, pool + std::size_t{k0} * kOrder);
  CopyWide(text + kOrder, pool + std::size_t{k1} * kOrder);
  CopyWide(text + 2 * kOrder, pool + std::size_t{k2} * kOrder);
}

// The hot loop for orders 1 to 8, with the order a constant so that k * R is
// a shift or an lea. Blocks go in ascending order: the bytes a copy writes
// past its block are overwritten by the next one. Three triads a pass let
// the three pool loads overlap (__restrict lets them run ahead of the
// stores); the largest index is kept rather than tested, so the loop has no
// branch but its own, and the caller checks it once. Keeping it cost nothing
// measurable with a pool that fits the cache and up to about 9 % with a
// 12 MB pool read at random, where the cache misses set the pace. Fetching
// the entries twelve passes ahead took the rebuild of 100 MiB of C source
// (a 72 MB pool) from about 170 ms to about 78 ms; 6 passes gave 90 ms and
// 24 passes 78 ms.
template <int kOrder>
std::uint32_t CopyBlocksWide(const unsigned char* __restrict pool,
                             const unsigned char* __restrict triads, unsigned char* __restrict text,
                             std::int64_t count) {
  std::uint32_t largest = 0;
  const unsigned char* triad = triads;
  const std::int64_t passes = count / 3;
  const unsigned char* const passes_end = triads + 9 * passes;
  // The passes that can fetch ahead: their look-ahead triads lie inside the
  // triads, so the fetch reads nothing the contract does not cover.
  const unsigned char* const fetching_end =
      passes > kFetchAheadPasses ? triads + 9 * (passes - kFetchAheadPasses) : triads;
  // Cursors rather than an index: the pass ends in two adds and a compare.
  for (; triad != fetching_end; triad += 9, text += 3 * kOrder) {
    FetchEntriesAhead<kOrder>(pool, triad + 9 * kFetchAheadPasses);
    CopyPass<kOrder>(pool, triad, text, &largest);
  }
  for (; triad != passes_end; triad += 9, text += 3 * kOrder)
    CopyPass<kOrder>(pool, triad, text, &largest);
  for (std::int64_t rest = count % 3; rest > 0; --rest, triad += 3, text += kOrder) {
    const std::uint32_t k = LoadTriad(triad);  // the one or two after the last full pass
    largest = std::max(largest, k);
    CopyWide(text, pool + std::size_t{k} * kOrder);
  }
  return largest;
}

std::uint32_t CopyBlocksWideForOrder(int order, const unsigned char* pool,
                                     const unsigned char* triads, unsigned char* text,
                                     std::int64_t count) {
  switch (order) {
    case 1: return CopyBlocksWide<1>(pool, triads, text, count);
    case 2: return CopyBlocksWide<2>(pool, triads, text, count);
    case 3: return CopyBlocksWide<3>(pool, triads, text, count);
    case 4: return CopyBlocksWide<4>(pool, triads, text, count);
    case 5: return CopyBlocksWide<5>(pool, triads, text, count);
    case 6: return CopyBlocksWide<6>(pool, triads, text, count);
    case 7: return CopyBlocksWide<7>(pool, triads, text, count);
    default: return CopyBlocksWide<8>(pool, triads, text, count);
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
  return Succeed();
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
  const std::int64_t payload = PayloadLength(fields) + kWideLoadSlack;
  if (fields.order > kWideOrderLimit) return payload;
  return std::max(payload, kLargestTriad * fields.order + kWideCopyLength);
}

Failure CheckRebuildRoom(const ContainerFields& fields, std::size_t pool_capacity,
                         std::size_t text_capacity) {
  const std::int64_t pool_need = PoolBufferNeed(fields);
  if (static_cast<std::uint64_t>(pool_need) > pool_capacity)
    return Fail(Status::kContainerTooLarge, pool_need, static_cast<std::int64_t>(pool_capacity));
  if (static_cast<std::uint64_t>(fields.original_size) > text_capacity)
    return Fail(Status::kContainerTooLarge, fields.original_size,
                static_cast<std::int64_t>(text_capacity));
  return Succeed();
}

Failure RebuildText(const ContainerFields& fields, const unsigned char* pool_buffer,
                    std::size_t pool_capacity, unsigned char* text, std::size_t text_capacity) {
  const Failure room = CheckRebuildRoom(fields, pool_capacity, text_capacity);
  if (!Succeeded(room)) return room;

  const unsigned char* triads = pool_buffer + fields.pool_length;
  const std::int64_t triad_count = TriadCount(fields);
  const std::int64_t wide_count = WideBlockCount(fields, text_capacity);

  if (wide_count > 0) {
    const std::uint32_t largest =
        CopyBlocksWideForOrder(fields.order, pool_buffer, triads, text, wide_count);
    if (largest >= PoolEntries(fields))
      return Fail(Status::kTriadOutOfRange, largest, PoolEntries(fields));
  }
  const Failure tail = CopyBlocksExact(fields, pool_buffer, triads, text, wide_count, triad_count);
  if (!Succeeded(tail)) return tail;

  const std::int64_t whole = triad_count * fields.order;
  std::memcpy(text + whole, triads + kTriadLength * static_cast<std::size_t>(triad_count),
              static_cast<std::size_t>(LiteralCount(fields)));
  return Succeed();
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
