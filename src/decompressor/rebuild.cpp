#include "decompressor/rebuild.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decompressor/wide_copy.h"
#include "formats/byte_order.h"

namespace tesserine {
namespace {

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
    const std::size_t k = Pinned(LoadTriad(triads + 3 * i));
    if (k >= static_cast<std::size_t>(entries))
      return Fail(Status::kTriadOutOfRange, static_cast<std::int64_t>(k), entries);
    std::memcpy(text + static_cast<std::size_t>(i) * order, pool + k * order, order);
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
