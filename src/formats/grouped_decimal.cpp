#include "formats/grouped_decimal.h"

#include <algorithm>

namespace tesserine {
namespace {

constexpr int kDigitPlaces = 20;  // enough for any 64-bit value

// Writes the plain digits of `value` from buffer[0], most significant
// first, with a zero byte after them; returns how many there are.
std::size_t WritePlainDigits(std::uint64_t value, char* buffer) {
  std::size_t count = 0;
  do {
    buffer[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  buffer[count] = '\0';
  std::reverse(buffer, buffer + count);
  return count;
}

}  // namespace

char* RenderGroupedDecimal(std::uint64_t value, char* buffer) {
  const std::size_t digits = WritePlainDigits(value, buffer);
  // Fill from the right end, reading the digits backwards in the same
  // buffer: the write position never falls behind the read position, so no
  // digit is overwritten before it is read.
  auto read = static_cast<std::ptrdiff_t>(digits) - 1;
  std::ptrdiff_t write = kGroupedDecimalLength - 1;
  buffer[kGroupedDecimalLength] = '\0';
  for (int place = 1; place <= kDigitPlaces; ++place) {
    buffer[write--] = read >= 0 ? buffer[read--] : '0';
    if (place % 3 == 0 && write >= 0) buffer[write--] = ',';
  }
  return buffer;
}

}  // namespace tesserine
