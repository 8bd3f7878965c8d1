/*
 * Builds the pool file's name for one order: a fixed template is copied whole, then its three
 * dashes are overwritten with digits from the grouped decimal.
 */
#include "formats/pool_file.h"

#include <algorithm>

#include "formats/grouped_decimal.h"

namespace tesserine {
namespace {

constexpr char kPoolFileTemplate[] = "BB---.txt";
static_assert(sizeof kPoolFileTemplate == kPoolFileNameSize);

}  // namespace

PoolFileName PoolFileNameFor(std::int32_t order) {
  char rendering[kGroupedDecimalLength + 1];
  RenderGroupedDecimal(static_cast<std::uint64_t>(order), rendering);
  PoolFileName name;
  std::copy(kPoolFileTemplate, kPoolFileTemplate + kPoolFileNameSize, name.text);
  // Order 7 renders with 007 as its last group, giving BB007.txt.
  std::copy(rendering + 23, rendering + 26, name.text + 2);  // the three lowest digits
  return name;
}

}  // namespace tesserine
