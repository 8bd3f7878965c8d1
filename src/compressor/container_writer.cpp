/*
 * Lays out a container either as sizes and prefix bytes alone or as a pull-style sequence of
 * pieces. A caller starts a ContainerPieces once, then asks for the next piece until the size
 * comes back 0; the stage and next_block kept there carry the position between calls. Pool and
 * literal pieces point straight into the caller's memory, so both buffers must outlive the
 * sequence, while triads are encoded into one chunk buffer that each further chunk overwrites.
 */
#include "compressor/container_writer.h"

#include <algorithm>

#include "compressor/census.h"
#include "compressor/encoder.h"

namespace tesserine {

void LayContainerPrefix(const ContainerFields& fields, unsigned char out[kPrefixLength]) {
  std::copy(kContainerHeader.begin(), kContainerHeader.end(), out);
  EncodeContainerFields(fields, out + kOrderOffset);
}

ContainerFields ContainerFieldsFor(std::size_t length, std::size_t entries) {
  // The pool length is in bytes, not entries: 3 entries give 21.
  return ContainerFields{kCompressionOrder, length, entries * kCompressionOrder};
}

std::size_t LargestContainerLength(std::size_t length) {
  if (length > kMaxTextLength) return 0;
  return ContainerLength(ContainerFieldsFor(length, std::min(BlockCount(length), kMaxPoolEntries)));
}

void StartContainerPieces(const unsigned char* text, const ContainerFields& fields,
                          const unsigned char* pool, ContainerPieces* pieces) {
  pieces->text = text;
  pieces->fields = fields;
  pieces->pool = pool;
  pieces->stage = PieceStage::kPrefix;
  pieces->next_block = 0;
  LayContainerPrefix(fields, pieces->prefix);
}

namespace {

// The triads of the next chunk of blocks, encoded into the chunk buffer.
CodecResult NextTriadChunk(ContainerPieces* pieces, const unsigned char** bytes,
                           std::size_t* size) {
  const std::size_t first = pieces->next_block;
  // The caller comes here only while next_block is below the triad count, so the subtraction
  // cannot wrap.
  const std::size_t count = std::min(kTriadChunkBlocks, TriadCount(pieces->fields) - first);
  const CodecResult encoded = EncodeTriads(pieces->text, first, count, pieces->pool,
                                           PoolEntries(pieces->fields), pieces->chunk);
  // On failure next_block stays put and the size stays 0, so the status must be checked before a
  // size of 0 is read as the end.
  if (!Succeeded(encoded)) return encoded;
  pieces->next_block = first + count;
  *bytes = pieces->chunk;
  *size = count * kTriadLength;
  return CodecOk();
}

}  // namespace

CodecResult NextContainerPiece(ContainerPieces* pieces, const unsigned char** bytes,
                               std::size_t* size) {
  const ContainerFields& fields = pieces->fields;
  *size = 0;
  for (;;) {
    switch (pieces->stage) {
      case PieceStage::kPrefix:
        pieces->stage = PieceStage::kPool;
        *bytes = pieces->prefix;
        *size = kPrefixLength;
        return CodecOk();
      case PieceStage::kPool:
        pieces->stage = PieceStage::kTriads;
        // An empty piece would look like the end, so the loop moves on to the next stage instead.
        if (fields.pool_length == 0) continue;
        *bytes = pieces->pool;
        *size = fields.pool_length;
        return CodecOk();
      case PieceStage::kTriads:
        if (pieces->next_block < TriadCount(fields)) return NextTriadChunk(pieces, bytes, size);
        pieces->stage = PieceStage::kLiterals;
        continue;
      case PieceStage::kLiterals:
        pieces->stage = PieceStage::kDone;
        // A 17-byte text has 2 triads, leaving 3 literal bytes from offset 14.
        if (LiteralCount(fields) == 0) continue;
        *bytes = pieces->text + TriadCount(fields) * fields.order;
        *size = LiteralCount(fields);
        return CodecOk();
      case PieceStage::kDone:
        return CodecOk();  // every piece has come
    }
  }
}

}  // namespace tesserine
