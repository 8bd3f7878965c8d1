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

#include "base/failure.h"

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
inline constexpr std::size_t kPoolOffset = 279;  // header and fields together
inline constexpr std::size_t kTriadLength = 3;
static_assert(kContainerHeader.size() == kHeaderLength);
static_assert(kPoolOffset == kHeaderLength + kFieldsLength);

// The longest text a container may hold: the text buffer less its spare byte.
inline constexpr std::int32_t kMaxOriginalSize = 0x18000000;
// A triad addresses at most 2^24 pool entries.
inline constexpr std::int64_t kMaxPoolEntries = 16777216;

// The three fields after the header, as the container holds them.
struct ContainerFields {
  std::int32_t order = 0;          // BB_Order, 0 to 255
  std::int32_t original_size = 0;  // Original_Size
  std::int32_t pool_length = 0;    // BB_Length
};

// Counts derived from valid fields (order above 0, sizes not negative).
inline std::int64_t TriadCount(const ContainerFields& f) { return f.original_size / f.order; }
inline std::int64_t LiteralCount(const ContainerFields& f) { return f.original_size % f.order; }
inline std::int64_t PoolEntries(const ContainerFields& f) { return f.pool_length / f.order; }

// Bytes after the fields: the pool, the triads and the literal bytes.
inline std::int64_t PayloadLength(const ContainerFields& f) {
  return std::int64_t{f.pool_length} + std::int64_t{kTriadLength} * TriadCount(f) +
         LiteralCount(f);
}

inline std::int64_t ContainerLength(const ContainerFields& f) {
  return std::int64_t{kPoolOffset} + PayloadLength(f);
}

// The fields as bytes 270 to 278 of a container, and back.
void EncodeContainerFields(const ContainerFields& fields, unsigned char out[kFieldsLength]);
ContainerFields DecodeContainerFields(const unsigned char in[kFieldsLength]);

// Checks the fields, one guard each, against the container's length in
// bytes, which must be exactly what the fields give.
Failure ValidateContainerFields(const ContainerFields& fields, std::int64_t container_length);

}  // namespace tesserine
