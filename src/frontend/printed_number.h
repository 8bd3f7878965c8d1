// How the program prints its counts, lengths and times.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesserine {

// A value printed as the unsigned decimal of its low 32 bits, as the
// program's lines show every count, length and time.
inline std::uint32_t AsUnsigned32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

// A length as the lines print it with %d: every length the program prints
// is within the format's limits, and so within an int.
inline int AsPrintedInt(std::size_t length) { return static_cast<int>(length); }

}  // namespace tesserine
