// Every multi-byte field of the program's files, read and written in one
// place: the container's sizes and triads are little-endian, a block's key
// is read big-endian so that integer order is byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tesserine {

// The four bytes at `p` as stored, in one load; std::memcpy lets the
// compiler emit a single unaligned move.
inline std::uint32_t LoadWord32(const unsigned char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Four bytes at `p`, the first one least significant.
inline std::uint32_t LoadLittleEndian32(const unsigned char* p) {
  const std::uint32_t word = LoadWord32(p);
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(word);
  return word;
}

// Four bytes at `p`, the first one most significant.
inline std::uint32_t LoadBigEndian32(const unsigned char* p) {
  const std::uint32_t word = LoadWord32(p);
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(word);
  return word;
}

// The three bytes at `p`, the first one least significant, read as one
// 4-byte load with the fourth byte masked off: the caller guarantees that a
// fourth byte is readable (see the slack of the buffer it reads).
inline std::uint32_t LoadLittleEndian24Wide(const unsigned char* p) {
  return LoadLittleEndian32(p) & 0xFFFFFF;
}

// The three bytes at `p`, the first one least significant, in three byte
// loads: nothing past them is read, so the last may end a buffer.
inline std::uint32_t LoadLittleEndian24(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

inline void StoreLittleEndian24(std::uint32_t value, unsigned char* out) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
}

inline void StoreLittleEndian32(std::uint32_t value, unsigned char* out) {
  StoreLittleEndian24(value, out);
  out[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace tesserine
