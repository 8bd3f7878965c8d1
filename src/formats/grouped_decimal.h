// The grouped decimal: a number as 20 digit places with commas between
// groups of three, as the program's reports and file names show numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesserine {

// 26 characters: two digits, then six groups of a comma and three digits.
inline constexpr std::size_t kGroupedDecimalLength = 26;

// Fills `buffer` (at least 27 bytes) with the decimal digits of `value` in
// 20 places with leading zeros and commas at positions 2, 6, 10, 14, 18 and
// 22, followed by a zero byte; returns `buffer`.
char* RenderGroupedDecimal(std::uint64_t value, char* buffer);

}  // namespace tesserine
