// The BBs pool file: the distinct blocks of one order, ascending, R bytes
// each and nothing between them, under a name made from the order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesserine {

// "BB" + the order's last three decimal digits + ".txt", and its zero byte.
inline constexpr std::size_t kPoolFileNameSize = 10;

struct PoolFileName {
  char text[kPoolFileNameSize];
};

PoolFileName PoolFileNameFor(std::int32_t order);

}  // namespace tesserine
