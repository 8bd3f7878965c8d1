// The run clock: whole milliseconds of wall-clock time since program start.
#pragma once

#include <cstdint>

namespace tesserine {

// A reading of the run clock, 1000 ticks a second, counted from the start of
// the process (not from the first reading).
std::int32_t ReadRunClock();

}  // namespace tesserine
