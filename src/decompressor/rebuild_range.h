// A range of a text's bytes rebuilt from its container: byte x of the text
// lies in whole block x / R, whose index stands at a fixed place among the
// triads, so a range needs only the indexes that cover it, the pool
// entries they name and, where it reaches them, the literal bytes. Its
// time grows with its length, not with the text's.
//
// The buffers are rebuild.h's, with the range's `length` bytes for the
// text: the whole inner blocks take the wide loop where their loads stay
// inside `readable` and their stores end by `out + length`, exact copies
// the rest and the parts of a first and a last block that the range cuts.
// Not a byte at or past `out + length` is written.
#pragma once

#include <cstddef>

#include "base/codec_status.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"

namespace tesserine {

// Writes bytes offset .. offset + length - 1 of the text into `out`, from
// the payload at `payload` of which `readable` bytes may be read. The
// fields must have been read and checked (ReadContainerFields). Refused,
// with nothing written: a payload longer than `readable` (kBufferTooSmall,
// `found` the payload's length, `limit` the room); a range that does not
// lie inside the text's N bytes (kRangeOutsideText, `found` the offset,
// `limit` N); `capacity` below `length` (kBufferTooSmall, `found` the
// length, `limit` the capacity). A length of 0 writes nothing and
// succeeds. Only the range's own indexes are checked, each before its
// copy: a damaged one stops the copies, and a scan of the range's indexes
// in text order then fails it with kTriadOutOfRange, `found` the first
// damaged one, the same for every slicing; `out` then holds no result.
// `options.workers` and `options.fewest_blocks` cut the whole blocks as
// RebuildText cuts a text's; there is no progress to hear.
CodecResult RebuildRange(const ContainerFields& fields, const unsigned char* payload,
                         std::size_t readable, std::size_t offset, std::size_t length,
                         unsigned char* out, std::size_t capacity,
                         const RebuildOptions& options = {});

// A container held whole in memory, of `container_length` bytes: its
// fields read and checked once and its length against them, as
// DecodeContainer does, then RebuildRange on its payload where it lies.
CodecResult DecodeRange(const unsigned char* container, std::size_t container_length,
                        std::size_t offset, std::size_t length, unsigned char* out,
                        std::size_t capacity, const RebuildOptions& options);

}  // namespace tesserine
