// The compressed container, written once here for the writer and the reader.
//
//   offset 0     270 bytes  header text, ending in byte 26 at offset 269
//   offset 270     1 byte   BB_Order (R), unsigned
//   offset 271     4 bytes  Original_Size (N), little-endian, signed
//   offset 275     4 bytes  BB_Length (P), little-endian, signed
//   offset 279     P bytes  BB pool: P / R entries of R bytes, ascending
//   then       3*(N/R)      triads: one 3-byte pool index per whole block
//   then       N mod R      literal bytes: the text's last N mod R bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/codec_status.h"

namespace tesserine {

// The header: a tag line and six lines that describe the layout, so that a
// console which stops at byte 26 shows just this text.
inline constexpr std::string_view kContainerHeader =
    "[Brindlecot_Marrowquillage_revision_1]\n"
    "The file format after the ASCII code 026: \n"
    "1 byte for BB_Order, \n"
    "4bytes for Original_Size, \n"
    "4bytes for BB length, \n"
    "BB itself, \n"
    "3*(Original_Size/BB_Order) bytes of indexes followed by the "
    "(Original_Size%BB_Order) bytes of literals.\x1a";

inline constexpr std::size_t kHeaderLength = 270;
inline constexpr std::size_t kOrderOffset = 270;
inline constexpr std::size_t kOriginalSizeOffset = 271;
inline constexpr std::size_t kPoolLengthOffset = 275;
inline constexpr std::size_t kFieldsLength = 9;
// The prefix of every container, the header and the fields: the pool
// starts after it, and a reader knows every length from it alone.
inline constexpr std::size_t kPrefixLength = 279;
inline constexpr std::size_t kTriadLength = 3;
static_assert(kContainerHeader.size() == kHeaderLength);
static_assert(kPrefixLength == kHeaderLength + kFieldsLength);

// The format's limits, which every writer and reader of a container keeps.
//
// Original_Size is at most 402,653,184 (0x18000000, 384 MiB): the largest
// text a container may announce. The field could hold more; the format
// caps it so that a reader knows the text fits a buffer of that size.
inline constexpr std::size_t kMaxTextLength = 0x18000000;
// A triad's 3 bytes name at most 2^24 pool entries.
inline constexpr std::size_t kMaxPoolEntries = std::size_t{1} << 24;

// The three fields after the header as the container's bytes hold them:
// BB_Order unsigned, the two lengths signed, so that a damaged field shows
// its value, negative or not.
struct EncodedFields {
  std::uint8_t order = 0;          // BB_Order, 0 to 255
  std::int32_t original_size = 0;  // Original_Size
  std::int32_t pool_length = 0;    // BB_Length
};

// The fields of a container, checked: every length the rest of the codec
// works with.
struct ContainerFields {
  std::size_t order = 0;          // R, 1 to 255
  std::size_t original_size = 0;  // N, at most kMaxTextLength
  std::size_t pool_length = 0;    // P, whole entries, at most kMaxPoolEntries of them
};

// Counts derived from checked fields.
inline std::size_t TriadCount(const ContainerFields& f) { return f.original_size / f.order; }
inline std::size_t LiteralCount(const ContainerFields& f) { return f.original_size % f.order; }
inline std::size_t PoolEntries(const ContainerFields& f) { return f.pool_length / f.order; }
inline std::size_t TriadsOffset(const ContainerFields& f) { return f.pool_length; }
inline std::size_t LiteralsOffset(const ContainerFields& f) {
  return f.pool_length + kTriadLength * TriadCount(f);
}

// Bytes after the fields: the pool, the triads and the literal bytes.
inline std::size_t PayloadLength(const ContainerFields& f) {
  return LiteralsOffset(f) + LiteralCount(f);
}

inline std::size_t ContainerLength(const ContainerFields& f) {
  return kPrefixLength + PayloadLength(f);
}

// Checked fields as bytes 270 to 278 of a container, and those bytes back
// as they lie.
void EncodeContainerFields(const ContainerFields& fields, unsigned char out[kFieldsLength]);
EncodedFields DecodeContainerFields(const unsigned char in[kFieldsLength]);

// Reads the fields from the first `available` bytes of a container and
// checks them, one guard each: the prefix is whole (kContainerTooShort), the
// order is not 0, the text size within the format's limit, the pool whole
// entries and no more than a triad can name. Nothing past the prefix is
// needed: the container's whole length is ReadWholeContainerFields'.
CodecResult ReadContainerFields(const unsigned char* prefix, std::size_t available,
                                ContainerFields* fields);

// ReadContainerFields for a whole container of `container_length` bytes,
// whose first min(container_length, 279) bytes are at `prefix`; then checks
// that it holds every byte its fields announce, and nothing more.
CodecResult ReadWholeContainerFields(const unsigned char* prefix, std::size_t container_length,
                                     ContainerFields* fields);

}  // namespace tesserine
