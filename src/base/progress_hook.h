// How a long step of the core tells the front end how far it has come: a
// plain function and the listener it reports to (the program's display),
// called now and then with the work done and the whole. The core prints
// nothing; a null function means nobody watches, and each report then
// costs one test.
#pragma once

#include <cstdint>

namespace tesserine {

struct ProgressHook {
  void (*report)(void* listener, std::uint64_t done, std::uint64_t total) = nullptr;
  void* listener = nullptr;
};

// Units of work (keys, blocks, bytes) between two reports of a long step:
// rare enough to cost nothing beside the work, often enough for a display
// that redraws ten times a second.
inline constexpr std::uint64_t kProgressStep = std::uint64_t{1} << 20;

inline void ReportProgress(const ProgressHook& hook, std::uint64_t done, std::uint64_t total) {
  if (hook.report != nullptr) hook.report(hook.listener, done, total);
}

}  // namespace tesserine
