// The rebuild's tunables, in one place: each with its reason, and the
// measurement behind it in doc/bench/results.md where there is one.
#pragma once

#include <cstddef>

namespace tesserine {

// The width of one block copy of the hot loop: one 8-byte load and store,
// a single instruction pair on every machine the program builds for.
inline constexpr std::size_t kWideCopyLength = 8;

// Orders whose block fits one wide copy; higher orders take exact copies.
inline constexpr std::size_t kWideOrderLimit = kWideCopyLength;

// An index is one 4-byte load of its 3 bytes: the fourth byte belongs to
// the next triad, a literal byte or what lies after the payload.
inline constexpr std::size_t kIndexLoadLength = 4;

// Readable bytes after a payload that let the wide loop cover every triad:
// the last entry's copy reads kWideCopyLength - R bytes past the pool (the
// triads then lie there, at least one), and the last index load one byte
// past the triads (a literal byte or this slack). A copy's width covers both.
inline constexpr std::size_t kWideLoadSlack = kWideCopyLength;
static_assert(kWideLoadSlack >= kWideCopyLength - 1 && kWideLoadSlack >= kIndexLoadLength - 3);

// Passes (of three triads) between the prefetch of a pool entry and its
// copy. A pool larger than the cache is read at random, one miss per
// triad; asking this far ahead keeps many misses in flight while the lines
// are still cached when the copy comes. Measured with every contender's
// caches evicted first (results.md, "The random-access wall"): 64 passes
// take 0.79 to 0.86 of 32's time on GCIDE (a pool of the L3's size), 0.96
// on the C sources (twice the L3); 48 to 128 are within a few percent.
inline constexpr std::size_t kPrefetchPasses = 64;

// The largest pool for which the wide loop fetches nothing ahead: such a
// pool stays in the caches (it is read again and again, and a core's L2
// holds 1 MiB on the machines measured), so a prefetch only costs its
// index decode and its instruction. Measured: without fetching the
// rebuild takes 0.90 of the time on a 114 KiB pool, 0.81 on a 1 MiB one,
// on every core; on GCIDE's 32 MiB pool fetching wins by a fifth. The
// bound lies between those points and was not tuned further.
inline constexpr std::size_t kFetchlessPoolBytes = std::size_t{2} << 20;

// Whether the wide loop fetches the entries of a pool of `pool_bytes`
// ahead: the one rule, for the rebuild and the benchmarks that time it.
inline constexpr bool FetchesAhead(std::size_t pool_bytes) {
  return pool_bytes > kFetchlessPoolBytes;
}

// Fewest blocks a slice of a rebuild on workers is given: below this a
// hand-over to another thread costs more than the copies it saves. Not
// measured on its own; 2^14 blocks are 112 KiB of text, some tens of
// microseconds of copies, against a few microseconds to wake a thread.
inline constexpr std::size_t kFewestBlocksPerSlice = std::size_t{1} << 14;

// Slices per worker, handed out as threads come free: a thread slowed by
// its misses or a neighbour takes fewer, so that all end about together.
// Measured on every core (results.md, "The random-access wall"): 16 take
// 0.82 to 0.95 of 4's time, the finer hand-out evening out threads that
// run at different speeds; a slice still holds at least
// kFewestBlocksPerSlice blocks.
inline constexpr std::size_t kSlicesPerWorker = 16;

}  // namespace tesserine
