#include "platform/run_clock.h"

#include <chrono>

namespace tesserine {
namespace {

// Set while the program starts, before main runs.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

}  // namespace

std::int32_t ReadRunClock() {
  const auto elapsed = std::chrono::steady_clock::now() - kProgramStart;
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return static_cast<std::int32_t>(ticks);  // wraps after 24 days, a defined conversion
}

}  // namespace tesserine
