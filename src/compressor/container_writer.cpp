/*
 * Writes a container to a sink in its fixed order: prefix, pool, triads, literals. The pool must
 * be complete in memory beforehand, since the triads are encoded by searching it, and the first
 * failure ends the writing with the earlier parts already handed over. The field and length
 * calculations also serve callers that lay out a container in their own memory.
 */
#include "compressor/container_writer.h"

#include <algorithm>

#include "compressor/census.h"
#include "compressor/encoder.h"

namespace tesserine {
namespace {

// Triads are encoded into a buffer of this many blocks and written a
// buffer at a time.
constexpr std::int64_t kTriadChunkBlocks = 16384;

Failure WriteHeaderAndFields(const ContainerFields& fields, const ByteSink& container) {
  unsigned char head[kPrefixLength];
  LayContainerPrefix(fields, head);
  return WriteToSink(container, head, sizeof head);
}

// The triads of every whole block, a chunk at a time, then the literals.
Failure WriteTriadsAndLiterals(const unsigned char* text, const ContainerFields& fields,
                               const unsigned char* pool, const ByteSink& container) {
  const auto entries = static_cast<std::int32_t>(PoolEntries(fields));
  const std::int64_t blocks = TriadCount(fields);
  unsigned char chunk[kTriadChunkBlocks * kTriadLength];
  for (std::int64_t first = 0; first < blocks; first += kTriadChunkBlocks) {
    // The last chunk may be short: 40,000 blocks go out as 16,384, 16,384 and 7,232.
    const std::int64_t count = std::min(kTriadChunkBlocks, blocks - first);
    const Failure encoded = EncodeTriads(text, first, count, fields.order, pool, entries, chunk);
    if (!Succeeded(encoded)) return encoded;
    const Failure written =
        WriteToSink(container, chunk, static_cast<std::size_t>(count) * kTriadLength);
    if (!Succeeded(written)) return written;
  }
  // The literals are the tail that fills no whole block: with 7-byte blocks, a text of 20 bytes
  // has two triads and 6 literals, from byte 14 on.
  const std::int64_t literals = LiteralCount(fields);
  return WriteToSink(container, text + (fields.original_size - literals),
                     static_cast<std::size_t>(literals));
}

}  // namespace

// The array bound in the parameter isn't enforced by the language, so the caller must provide
// kPrefixLength bytes.
void LayContainerPrefix(const ContainerFields& fields, unsigned char out[kPrefixLength]) {
  std::copy(kContainerHeader.begin(), kContainerHeader.end(), out);
  EncodeContainerFields(fields, out + kOrderOffset);
}

Failure WriteContainer(const unsigned char* text, const ContainerFields& fields,
                       const unsigned char* pool, const ByteSink& container) {
  Failure written = WriteHeaderAndFields(fields, container);
  if (Succeeded(written))
    written = WriteToSink(container, pool, static_cast<std::size_t>(fields.pool_length));
  if (Succeeded(written)) written = WriteTriadsAndLiterals(text, fields, pool, container);
  return written;
}

// The cast relies on `entries` being at most kMaxPoolEntries; the callers check or clamp it first.
ContainerFields ContainerFieldsFor(std::int32_t length, std::int64_t entries) {
  return ContainerFields{kCompressionOrder, length,
                         static_cast<std::int32_t>(entries * kCompressionOrder)};
}

// The worst case is a text whose blocks are all distinct, capped at the pool limit because a
// census past it fails. With 7-byte blocks, 20 bytes give 14 blocks and so a 98-byte pool. A text
// shorter than a block counts as none, and a length out of range gives 0.
std::int64_t LargestContainerLength(std::int64_t length) {
  if (length < 0 || length > kMaxTextLength) return 0;
  const auto text_length = static_cast<std::int32_t>(length);
  const std::int64_t blocks = std::max<std::int64_t>(0, BlockCount(text_length, kCompressionOrder));
  return ContainerLength(ContainerFieldsFor(text_length, std::min(blocks, kMaxPoolEntries)));
}

}  // namespace tesserine
