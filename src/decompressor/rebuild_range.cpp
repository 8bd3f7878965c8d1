#include "decompressor/rebuild_range.h"

#include <algorithm>
#include <cstring>

#include "decompressor/block_span.h"
#include "decompressor/wide_copy.h"
#include "formats/byte_order.h"

namespace tesserine {
namespace {

// A range of the text's bytes, first .. end - 1, and where it is written:
// text byte x goes to out + (x - first).
struct Range {
  std::size_t first;
  std::size_t end;
  unsigned char* out;
};

// Text bytes from .. to - 1, all inside one whole block, copied exactly
// from that block's pool entry after its index is checked. False at a
// damaged index.
bool CopyPartOfBlock(const ContainerFields& fields, const unsigned char* payload,
                     const Range& range, std::size_t from, std::size_t to) {
  const std::size_t order = fields.order;
  const std::size_t block = from / order;
  const unsigned char* triad = payload + TriadsOffset(fields) + kTriadLength * block;
  const std::size_t k = Pinned(LoadLittleEndian24(triad));
  if (k >= PoolEntries(fields)) return false;
  std::memcpy(range.out + (from - range.first), payload + k * order + (from - block * order),
              to - from);
  return true;
}

// The range's bytes that lie in whole blocks, those below `stop`: a part
// of the block it starts in, the whole blocks after it, then a part of the
// block it ends in, in that order, so that the tail's exact copy comes
// after the wide stores that run past the last whole block. The wide
// stores end by the range's end, whatever lies after `stop`; the literal
// bytes are written after them too. False at a damaged index.
bool CopyBlockBytes(const ContainerFields& fields, const unsigned char* payload,
                    std::size_t readable, const Range& range, std::size_t stop,
                    const RebuildOptions& options) {
  const std::size_t order = fields.order;
  std::size_t at = range.first;
  if (at < stop && at % order != 0) {
    const std::size_t to = std::min(stop, (at / order + 1) * order);
    if (!CopyPartOfBlock(fields, payload, range, at, to)) return false;
    at = to;
  }
  const std::size_t whole = (stop - std::min(at, stop)) / order;
  if (whole > 0) {
    const std::size_t offset = at - range.first;
    if (!RebuildSpanSliced(fields, payload, readable, at / order, at / order + whole,
                           range.out + offset, (range.end - range.first) - offset,
                           options.workers, options.fewest_blocks))
      return false;
    at += whole * order;
  }
  return at >= stop || CopyPartOfBlock(fields, payload, range, at, stop);
}

// The range's bytes among the literal bytes after the last whole block.
void CopyLiteralBytes(const ContainerFields& fields, const unsigned char* payload,
                      const Range& range) {
  const std::size_t literals_start = TriadCount(fields) * fields.order;
  const std::size_t from = std::max(range.first, literals_start);
  // An empty range may come in no buffer at all, which memcpy may not see.
  if (from >= range.end) return;
  std::memcpy(range.out + (from - range.first),
              payload + LiteralsOffset(fields) + (from - literals_start), range.end - from);
}

// The payload within the bytes that may be read, the range within the
// text and then within the capacity.
CodecResult CheckRange(const ContainerFields& fields, std::size_t readable, std::size_t offset,
                       std::size_t length, std::size_t capacity) {
  const std::size_t payload = PayloadLength(fields);
  if (payload > readable) return CodecFail(CodecStatus::kBufferTooSmall, payload, readable);
  const std::size_t text = fields.original_size;
  // Written so that offset + length is never formed past the text.
  if (offset > text || length > text - offset)
    return CodecFail(CodecStatus::kRangeOutsideText, offset, text);
  if (length > capacity) return CodecFail(CodecStatus::kBufferTooSmall, length, capacity);
  return CodecOk();
}

}  // namespace

CodecResult RebuildRange(const ContainerFields& fields, const unsigned char* payload,
                         std::size_t readable, std::size_t offset, std::size_t length,
                         unsigned char* out, std::size_t capacity,
                         const RebuildOptions& options) {
  const CodecResult checked = CheckRange(fields, readable, offset, length, capacity);
  if (!Succeeded(checked)) return checked;
  const Range range{offset, offset + length, out};
  const std::size_t order = fields.order;
  const std::size_t stop = std::min(range.end, TriadCount(fields) * order);
  if (!CopyBlockBytes(fields, payload, readable, range, stop, options)) {
    // The blocks the range touches, the first one and the last one cut or not.
    const std::size_t first = offset / order;
    const std::size_t end = (stop + order - 1) / order;
    return CodecFail(CodecStatus::kTriadOutOfRange, FirstDamagedTriad(fields, payload, first, end),
                     PoolEntries(fields));
  }
  CopyLiteralBytes(fields, payload, range);
  return CodecOk();
}

CodecResult DecodeRange(const unsigned char* container, std::size_t container_length,
                        std::size_t offset, std::size_t length, unsigned char* out,
                        std::size_t capacity, const RebuildOptions& options) {
  ContainerFields fields;
  const CodecResult checked = ReadWholeContainerFields(container, container_length, &fields);
  if (!Succeeded(checked)) return checked;
  return RebuildRange(fields, container + kPrefixLength, container_length - kPrefixLength, offset,
                      length, out, capacity, options);
}

}  // namespace tesserine
