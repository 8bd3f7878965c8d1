#include "decompressor/rebuild.h"

#include <algorithm>
#include <cstring>

#include "decompressor/block_span.h"

namespace tesserine {
namespace {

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
    const std::size_t skipped = first * fields.order;
    if (!RebuildSpan(fields, payload, readable, first, end, text + skipped,
                     text_capacity - skipped))
      return false;
  }
  return true;
}

// On the calling thread alone with a progress hook, in steps; else in
// slices where the workers and the text's length make more than one. The
// last slice's stores end at the text buffer's end, where the literal
// bytes overwrite what the wide copies put there.
bool RebuildAllBlocks(const ContainerFields& fields, const unsigned char* payload,
                      std::size_t readable, unsigned char* text, std::size_t text_capacity,
                      const RebuildOptions& options) {
  const std::size_t blocks = TriadCount(fields);
  if (options.progress.report != nullptr &&
      SliceCount(blocks, options.fewest_blocks, options.workers, kSlicesPerWorker) == 1)
    return RebuildBlocksInSteps(fields, payload, readable, text, text_capacity, options.progress);
  return RebuildSpanSliced(fields, payload, readable, 0, blocks, text, text_capacity,
                           options.workers, options.fewest_blocks);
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
    return CodecFail(CodecStatus::kTriadOutOfRange,
                     FirstDamagedTriad(fields, payload, 0, TriadCount(fields)),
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
