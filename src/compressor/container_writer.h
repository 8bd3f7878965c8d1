// The container of a text: the header, the fields, the pool, a triad per
// whole block and the literal bytes (container.h). The library lays it out
// in its own buffer (compress_in_memory.h); the program takes it piece by
// piece, each written to its file as it comes.
#pragma once

#include <cstddef>

#include "base/codec_status.h"
#include "compressor/compressor_tuning.h"
#include "formats/container.h"

namespace tesserine {

// The container's first kPrefixLength bytes: the header and the fields.
void LayContainerPrefix(const ContainerFields& fields, unsigned char out[kPrefixLength]);

// The fields of the container of a `length`-byte text whose pool has
// `entries` entries of the compression order: the one place they are made.
ContainerFields ContainerFieldsFor(std::size_t length, std::size_t entries);

// The longest container that a text of `length` bytes can give: every block
// distinct, up to the entries a triad can address. 0 for a length that no
// container holds (past kMaxTextLength).
std::size_t LargestContainerLength(std::size_t length);

// The pieces of the container of the `fields.original_size` bytes at
// `text`, whose pool of `fields.pool_length` bytes is at `pool` (sorted,
// distinct entries of 7 bytes), in order: the prefix, the pool, the triads
// kTriadChunkBlocks blocks at a time, the literal bytes.
enum class PieceStage { kPrefix, kPool, kTriads, kLiterals, kDone };

struct ContainerPieces {
  const unsigned char* text;
  ContainerFields fields;
  const unsigned char* pool;
  PieceStage stage = PieceStage::kPrefix;  // the piece that comes next
  std::size_t next_block = 0;  // the first block whose triad is still to come
  unsigned char prefix[kPrefixLength];
  unsigned char chunk[kTriadChunkBlocks * kTriadLength];
};

void StartContainerPieces(const unsigned char* text, const ContainerFields& fields,
                          const unsigned char* pool, ContainerPieces* pieces);

// Sets `*bytes` and `*size` to the next piece, `*size` 0 once every piece
// has come (no piece is empty). Fails with kBlockNotInPool, `found` the
// offset of the first block that the pool lacks.
CodecResult NextContainerPiece(ContainerPieces* pieces, const unsigned char** bytes,
                               std::size_t* size);

}  // namespace tesserine
