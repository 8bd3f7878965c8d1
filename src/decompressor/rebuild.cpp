#include "decompressor/rebuild.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decompressor/parallel_rebuild.h"
#include "decompressor/wide_copy.h"
#include "formats/byte_order.h"

namespace tesserine {
namespace {

bool CopyBlocksWideForOrder(int order, const unsigned char* pool, std::uint32_t last_entry,
                            const unsigned char* triads, unsigned char* text, std::int64_t count) {
  return WithWideOrder(order, [&]<int kOrder>() {
    return CopyBlocksWide<kOrder>(pool, last_entry, triads, text, count);
  });
}

// Blocks copied with exactly R bytes each, every index checked first: the
// blocks whose wide loads or stores would pass the end of a buffer, and
// every block of an order above 8. Such a block does not fit one 8-byte
// copy, and a second hot loop of wider copies would serve only containers
// that the program never writes (it writes order 7): a copy of R bytes is
// right for every order, and fast enough for them.
Failure CopyBlocksExact(const ContainerFields& fields, const unsigned char* pool,
                        const unsigned char* triads, unsigned char* text, std::int64_t first,
                        std::int64_t end) {
  const std::int64_t entries = PoolEntries(fields);
  const std::size_t order = static_cast<std::size_t>(fields.order);
  for (std::int64_t i = first; i < end; ++i) {
    const std::size_t k = Pinned(LoadLittleEndian24(triads + 3 * i));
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

// The end of the blocks from `first` on (below `end`) that the wide loop
// may take: every 8-byte store ends by `text_limit`, every 4-byte index
// load and 8-byte entry load inside the `readable` bytes of the payload.
std::int64_t WideBlocksEnd(const ContainerFields& fields, std::size_t readable,
                           std::int64_t first, std::int64_t end, std::size_t text_limit) {
  if (fields.order > kWideOrderLimit) return first;
  const auto order = static_cast<std::uint64_t>(fields.order);
  const auto pool = static_cast<std::uint64_t>(fields.pool_length);
  // The last entry's 8 bytes run 8 - R bytes past the pool.
  if (readable < pool + kWideCopyLength - order || readable < pool + 4) return first;
  if (text_limit < std::size_t{kWideCopyLength}) return first;
  const std::uint64_t by_text = (text_limit - kWideCopyLength) / order + 1;
  const std::uint64_t by_loads = (readable - pool - 4) / kTriadLength + 1;
  const auto wide_end = static_cast<std::int64_t>(std::min(by_text, by_loads));
  return std::max(first, std::min(end, wide_end));
}

}  // namespace

std::int64_t PoolBufferNeed(const ContainerFields& fields) {
  return PayloadLength(fields) + kWideLoadSlack;
}

Failure RebuildBlocks(const ContainerFields& fields, const unsigned char* payload,
                      std::size_t readable, std::int64_t first, std::int64_t end,
                      unsigned char* text, std::size_t text_limit) {
  const unsigned char* triads = payload + fields.pool_length;
  const std::int64_t wide_end = WideBlocksEnd(fields, readable, first, end, text_limit);
  if (wide_end > first) {
    const std::int64_t entries = PoolEntries(fields);
    const unsigned char* slice = triads + kTriadLength * static_cast<std::size_t>(first);
    // With no entry, every triad is damaged. The failure names the largest
    // index of the triads the loop covers, wherever it stopped.
    if (entries == 0 ||
        !CopyBlocksWideForOrder(fields.order, payload, static_cast<std::uint32_t>(entries - 1),
                                slice, text + static_cast<std::size_t>(first * fields.order),
                                wide_end - first))
      return Fail(Status::kTriadOutOfRange, LargestTriad(slice, wide_end - first), entries);
  }
  return CopyBlocksExact(fields, payload, triads, text, wide_end, end);
}

namespace {

// Copies the literal bytes after the last whole block.
void CopyLiterals(const ContainerFields& fields, const unsigned char* payload,
                  unsigned char* text) {
  // An empty text may come in no buffer at all, which memcpy may not see.
  if (LiteralCount(fields) == 0) return;
  const std::int64_t triad_count = TriadCount(fields);
  std::memcpy(text + triad_count * fields.order,
              payload + fields.pool_length + kTriadLength * static_cast<std::size_t>(triad_count),
              static_cast<std::size_t>(LiteralCount(fields)));
}

// The blocks a slice at a time, each told to `progress`. A damaged triad
// stops it, and the rebuild in one piece then names the failure: the index
// it names is the largest of the triads its wide loop covers, which a
// slice alone would not know.
Failure RebuildBlocksInSlices(const ContainerFields& fields, const unsigned char* payload,
                              std::size_t readable, unsigned char* text,
                              std::size_t text_capacity, ProgressHook progress) {
  const std::int64_t blocks = TriadCount(fields);
  constexpr auto kSlice = static_cast<std::int64_t>(kProgressStep);
  for (std::int64_t first = 0; first < blocks; first += kSlice) {
    ReportProgress(progress, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(blocks));
    const std::int64_t end = blocks - first < kSlice ? blocks : first + kSlice;
    // The slices go in order, so the wide stores past a slice's end land on
    // blocks that the next slice writes again.
    const Failure slice =
        RebuildBlocks(fields, payload, readable, first, end, text, text_capacity);
    if (!Succeeded(slice))
      return RebuildBlocks(fields, payload, readable, 0, blocks, text, text_capacity);
  }
  return Ok();
}

// The payload within the bytes that may be read, and the text within its
// buffer.
Failure CheckRoom(const ContainerFields& fields, std::size_t readable, std::size_t text_capacity) {
  const std::int64_t payload = PayloadLength(fields);
  if (static_cast<std::uint64_t>(payload) > readable)
    return Fail(Status::kBufferTooSmall, payload, static_cast<std::int64_t>(readable));
  if (static_cast<std::uint64_t>(fields.original_size) > text_capacity)
    return Fail(Status::kBufferTooSmall, fields.original_size,
                static_cast<std::int64_t>(text_capacity));
  return Ok();
}

Failure RebuildAllBlocks(const ContainerFields& fields, const unsigned char* payload,
                         std::size_t readable, unsigned char* text, std::size_t text_capacity,
                         const RebuildOptions& options) {
  const std::int64_t slices =
      SliceCount(TriadCount(fields), options.fewest_blocks, options.workers, kSlicesPerWorker);
  if (slices > 1)
    return RebuildBlocksOnWorkers(fields, payload, readable, text, text_capacity, slices,
                                  options.workers);
  if (options.progress.report != nullptr)
    return RebuildBlocksInSlices(fields, payload, readable, text, text_capacity, options.progress);
  return RebuildBlocks(fields, payload, readable, 0, TriadCount(fields), text, text_capacity);
}

}  // namespace

Failure RebuildText(const ContainerFields& fields, const unsigned char* payload,
                    std::size_t readable, unsigned char* text, std::size_t text_capacity,
                    const RebuildOptions& options) {
  const Failure room = CheckRoom(fields, readable, text_capacity);
  if (!Succeeded(room)) return room;
  const Failure blocks = RebuildAllBlocks(fields, payload, readable, text, text_capacity, options);
  if (!Succeeded(blocks)) return blocks;
  CopyLiterals(fields, payload, text);
  return Ok();
}

Failure DecodeContainer(const unsigned char* container, std::size_t length, unsigned char* text,
                        std::size_t text_capacity, const RebuildOptions& options,
                        ContainerFields* fields) {
  const auto size = static_cast<std::int64_t>(length);
  const Failure checked = ReadWholeContainerFields(container, size, fields);
  if (!Succeeded(checked)) return checked;
  // The text's own length as the room when there is more: not a byte past
  // the text is written, whatever the capacity.
  const std::size_t room = std::min(text_capacity, static_cast<std::size_t>(fields->original_size));
  return RebuildText(*fields, container + kPrefixLength, length - kPrefixLength, text, room,
                     options);
}

}  // namespace tesserine
