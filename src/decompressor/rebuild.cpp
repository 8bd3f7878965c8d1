#include "decompressor/rebuild.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decompressor/wide_copy.h"
#include "formats/byte_order.h"

namespace tesserine {
namespace {

bool CopyBlocksWideForOrder(std::size_t order, const unsigned char* pool,
                            std::uint32_t last_entry, const unsigned char* triads,
                            unsigned char* text, std::size_t count) {
  return WithWideOrder(order, [&]<std::size_t kOrder>() {
    return CopyBlocksWide<kOrder>(pool, last_entry, triads, text, count);
  });
}

// Blocks copied with exactly R bytes each, every index checked first: the
// blocks whose wide loads or stores would pass the end of a buffer, and
// every block of an order above 8. Such a block does not fit one 8-byte
// copy, and a second hot loop of wider copies would serve only containers
// that the program never writes (it writes order 7): a copy of R bytes is
// right for every order, and fast enough for them. False at a damaged
// index.
bool CopyBlocksExact(const ContainerFields& fields, const unsigned char* pool,
                     const unsigned char* triads, unsigned char* text, std::size_t first,
                     std::size_t end) {
  const std::size_t entries = PoolEntries(fields);
  const std::size_t order = fields.order;
  for (std::size_t i = first; i < end; ++i) {
    const std::size_t k = Pinned(LoadLittleEndian24(triads + kTriadLength * i));
    if (k >= entries) return false;
    std::memcpy(text + i * order, pool + k * order, order);
  }
  return true;
}

// The end of the blocks from `first` on (below `end`) that the wide loop
// may take: every 8-byte store ends by `text_limit`, every 4-byte index
// load and 8-byte entry load inside the `readable` bytes of the payload.
std::size_t WideBlocksEnd(const ContainerFields& fields, std::size_t readable,
                          std::size_t first, std::size_t end, std::size_t text_limit) {
  if (fields.order > kWideOrderLimit) return first;
  const std::size_t order = fields.order;
  const std::size_t pool = fields.pool_length;
  // The last entry's 8 bytes run 8 - R bytes past the pool.
  if (readable < pool + kWideCopyLength - order || readable < pool + kIndexLoadLength)
    return first;
  if (text_limit < kWideCopyLength) return first;
  const std::size_t by_text = (text_limit - kWideCopyLength) / order + 1;
  const std::size_t by_loads = (readable - pool - kIndexLoadLength) / kTriadLength + 1;
  return std::max(first, std::min({end, by_text, by_loads}));
}

// Rebuilds blocks first .. end - 1 into their place in `text`, writing
// nothing at or past `text + text_limit`: threads may run slices side by
// side, each on its own blocks, when every limit is its slice's end (the
// last slice's the text's). False at a damaged index; the literal bytes
// are the caller's to copy.
bool RebuildBlocks(const ContainerFields& fields, const unsigned char* payload,
                   std::size_t readable, std::size_t first, std::size_t end, unsigned char* text,
                   std::size_t text_limit) {
  const unsigned char* triads = payload + TriadsOffset(fields);
  const std::size_t wide_end = WideBlocksEnd(fields, readable, first, end, text_limit);
  if (wide_end > first) {
    const std::size_t entries = PoolEntries(fields);
    // With no entry, every triad is damaged.
    if (entries == 0) return false;
    if (!CopyBlocksWideForOrder(fields.order, payload, static_cast<std::uint32_t>(entries - 1),
                                triads + kTriadLength * first, text + first * fields.order,
                                wide_end - first))
      return false;
  }
  return CopyBlocksExact(fields, payload, triads, text, wide_end, end);
}

// The blocks kProgressStep at a time, each step told to `progress`. The
// steps go in order, so the wide stores past a step's end land on blocks
// that the next step writes again.
bool RebuildBlocksInSteps(const ContainerFields& fields, const unsigned char* payload,
                          std::size_t readable, unsigned char* text, std::size_t text_capacity,
                          ProgressHook progress) {
  const std::size_t blocks = TriadCount(fields);
  for (std::size_t first = 0; first < blocks; first += kProgressStep) {
    ReportProgress(progress, first, blocks);
    const std::size_t end = std::min(blocks, first + kProgressStep);
    if (!RebuildBlocks(fields, payload, readable, first, end, text, text_capacity)) return false;
  }
  return true;
}

// Every block in `slices` slices on the workers, each written by one thread
// alone, its pages faulted by it. A slice's stores end at its last block,
// the last slice's at the text buffer's end, where the literal bytes
// overwrite what the wide copies put there.
bool RebuildBlocksOnWorkers(const ContainerFields& fields, const unsigned char* payload,
                            std::size_t readable, unsigned char* text, std::size_t text_capacity,
                            std::size_t slices, WorkerThreads* workers) {
  bool intact[kSlicesPerWorker * kMostWorkers];  // one a slice, each set by its own thread
  ForEachSlice(workers, TriadCount(fields), slices, [&](const Slice& slice) {
    const std::size_t limit =
        slice.index + 1 == slices ? text_capacity : slice.end * fields.order;
    intact[slice.index] =
        RebuildBlocks(fields, payload, readable, slice.first, slice.end, text, limit);
  });
  return std::all_of(intact, intact + slices, [](bool whole) { return whole; });
}

bool RebuildAllBlocks(const ContainerFields& fields, const unsigned char* payload,
                      std::size_t readable, unsigned char* text, std::size_t text_capacity,
                      const RebuildOptions& options) {
  const std::size_t slices =
      SliceCount(TriadCount(fields), options.fewest_blocks, options.workers, kSlicesPerWorker);
  if (slices > 1)
    return RebuildBlocksOnWorkers(fields, payload, readable, text, text_capacity, slices,
                                  options.workers);
  if (options.progress.report != nullptr)
    return RebuildBlocksInSteps(fields, payload, readable, text, text_capacity, options.progress);
  return RebuildBlocks(fields, payload, readable, 0, TriadCount(fields), text, text_capacity);
}

// The first triad in text order that names no pool entry: the cold scan
// after the copies stopped, so that the failure names the same triad
// whichever slice or step met damage first. Should none be left (the
// triads changed meanwhile, as a mapped file may), the pool's entry count,
// the smallest index that names no entry.
std::size_t FirstDamagedTriad(const ContainerFields& fields, const unsigned char* payload) {
  const unsigned char* triads = payload + TriadsOffset(fields);
  const std::size_t entries = PoolEntries(fields);
  for (std::size_t i = 0; i < TriadCount(fields); ++i) {
    const std::size_t k = LoadLittleEndian24(triads + kTriadLength * i);
    if (k >= entries) return k;
  }
  return entries;
}

// Copies the literal bytes after the last whole block.
void CopyLiterals(const ContainerFields& fields, const unsigned char* payload,
                  unsigned char* text) {
  // An empty text may come in no buffer at all, which memcpy may not see.
  if (LiteralCount(fields) == 0) return;
  std::memcpy(text + TriadCount(fields) * fields.order, payload + LiteralsOffset(fields),
              LiteralCount(fields));
}

// The payload within the bytes that may be read, and the text within its
// buffer.
CodecResult CheckRoom(const ContainerFields& fields, std::size_t readable,
                      std::size_t text_capacity) {
  const std::size_t payload = PayloadLength(fields);
  if (payload > readable) return CodecFail(CodecStatus::kBufferTooSmall, payload, readable);
  if (fields.original_size > text_capacity)
    return CodecFail(CodecStatus::kBufferTooSmall, fields.original_size, text_capacity);
  return CodecOk();
}

}  // namespace

std::size_t PoolBufferNeed(const ContainerFields& fields) {
  return PayloadLength(fields) + kWideLoadSlack;
}

CodecResult RebuildText(const ContainerFields& fields, const unsigned char* payload,
                        std::size_t readable, unsigned char* text, std::size_t text_capacity,
                        const RebuildOptions& options) {
  const CodecResult room = CheckRoom(fields, readable, text_capacity);
  if (!Succeeded(room)) return room;
  if (!RebuildAllBlocks(fields, payload, readable, text, text_capacity, options))
    return CodecFail(CodecStatus::kTriadOutOfRange, FirstDamagedTriad(fields, payload),
                     PoolEntries(fields));
  CopyLiterals(fields, payload, text);
  return CodecOk();
}

CodecResult DecodeContainer(const unsigned char* container, std::size_t length,
                            unsigned char* text, std::size_t text_capacity,
                            const RebuildOptions& options, ContainerFields* fields) {
  const CodecResult checked = ReadWholeContainerFields(container, length, fields);
  if (!Succeeded(checked)) return checked;
  // The text's own length as the room when there is more: not a byte past
  // the text is written, whatever the capacity.
  const std::size_t room = std::min(text_capacity, fields->original_size);
  return RebuildText(*fields, container + kPrefixLength, length - kPrefixLength, text, room,
                     options);
}

}  // namespace tesserine
