// The grouped decimal: a number as 20 digit places with commas between
// groups of three, as the program's reports and file names show numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesserine {

// 26 characters: two digits, then six groups of a comma and three digits.
inline constexpr std::size_t kGroupedDecimalLength = 26;

// Fills `buffer` (at least 27 bytes) with `value` in `radix` as 20 digit
// places with leading zeros and commas at positions 2, 6, 10, 14, 18 and 22,
// followed by a zero byte; returns `buffer`. The radix is 10 to 36 (digits
// from 10 up as 'a' to 'z'); a smaller one, whose digits might not fit the
// 20 places, is taken as 10.
char* RenderGroupedDecimal(std::uint64_t value, char* buffer, unsigned radix);

}  // namespace tesserine
