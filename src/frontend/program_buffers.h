// The program's big buffers, allocated once per run with large pages, and
// sized from the format's limits (formats/container.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor/census.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"

namespace tesserine {

// The text: the longest text a container holds, and a spare byte.
inline constexpr std::size_t kTextBufferSize = 0x18000001;  // 384 MiB + 1
static_assert(kTextBufferSize == kMaxTextLength + 1,
              "every text the format allows fits, with the spare byte");

// A container's payload when restoring, with the rebuild's slack: 640 MiB
// and a byte. It holds the payload of every container a compression writes
// (a pool of at most 2^24 entries, a triad per block of the longest text)
// with room to spare; a container of a low order may need more, and is
// refused.
inline constexpr std::size_t kPoolBufferSize = 0x28000001;
static_assert(kPoolBufferSize >= kMaxPoolEntries * kCompressionOrder +
                                     kTriadLength * (kMaxTextLength / kCompressionOrder) +
                                     (kCompressionOrder - 1) + kWideLoadSlack,
              "the largest payload a compression writes and the rebuild's slack fit");

// The pool file read back when compressing: the longest pool file loaded.
// The largest pool a compression writes (2^24 entries of 7 bytes) fits
// many times over; a longer file is refused, not loaded.
inline constexpr std::size_t kReloadBufferSize = 0x30000000;  // 768 MiB
static_assert(kReloadBufferSize >= kMaxPoolEntries * kCompressionOrder,
              "the largest pool a compression writes can be read back");

}  // namespace tesserine
