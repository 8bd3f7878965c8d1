// The program's big buffers, allocated once per run with large pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesserine {

// The text: the longest text a container holds, and a spare byte.
inline constexpr std::size_t kTextBufferSize = 0x18000001;  // 384 MiB + 1
// A container's payload when restoring, with the rebuild's slack.
inline constexpr std::size_t kPoolBufferSize = 0x28000001;  // 640 MiB + 1
// The pool file read back when compressing: the longest pool file loaded.
inline constexpr std::int64_t kReloadBufferSize = 0x30000000;  // 768 MiB

}  // namespace tesserine
