// The compressor's tunables, in one place: each with its reason, and the
// measurement behind it in doc/bench/results.md where there is one.
#pragma once

#include <cstddef>

#include "compressor/block_keys.h"

namespace tesserine {

// Fewest items (keys or blocks) a slice of work on workers is given, for
// every parallel step of the library's compression: the text's keys made
// into buckets, the distinct keys counted, the triads searched. Below it a
// thread's hand-over and, for the buckets, its 256 KiB table of counts,
// which each slice clears and walks, cost more than the slice's share of
// the work: 2^15 keys are 256 KiB. A text of fewer than 2^15 keys per
// thread runs on fewer threads. Not measured against other values; the
// radix sort's slices took 2^16 before they shared this value, and the
// library's compression of 0.5 MB and 9.8 MB texts on 4 and 8 threads was
// no slower with 2^15 (results.md, "The codec on its own").
inline constexpr std::size_t kFewestPerSlice = std::size_t{1} << 15;

// The library's radix sort. The first two bytes of a block choose its
// bucket: 65,536 buckets, one table of counts per slice of the text,
// small enough to stay in a core's cache while the slice is counted. Not
// measured against other widths; a text of fewer keys than buckets skips
// the buckets (block_radix_sort.cpp).
inline constexpr std::size_t kBucketBits = 16;

// A bucket of more than this share of one thread's keys is split by its
// next byte before the buckets are handed out, so that no one bucket keeps
// the others waiting (one bucket of a real text may hold a tenth of its
// keys). Not measured against other shares.
inline constexpr std::size_t kLargestBucketShare = 4;  // 1/4 of a thread's keys

// Ranges this short are sorted by insertion: the counting of a radix pass
// over 256 values would cost more than the few moves they need. Not
// measured against other cut-offs.
inline constexpr std::size_t kInsertionSortLongest = 32;

// Searches of the triads run side by side in lock step, so that their
// waits for the pool's memory overlap. Measured: 8, 16, 32 and 64 lanes,
// 32 the fastest (results.md, "How the program keeps every byte").
inline constexpr std::size_t kSearchLanes = 32;

// Distinct blocks go to the pool file in runs of this many bytes (a whole
// number of blocks), one write of the stream a run rather than one a
// block. Not measured: the stream's own buffer takes the rest.
inline constexpr std::size_t kPoolRunLength = kKeyOrder * 8 * 1024;

// The triads of the program's container are encoded this many blocks at a
// time into a buffer on the stack (48 KiB), and written a buffer at a
// time. Not measured; the writes cost little beside the searches.
inline constexpr std::size_t kTriadChunkBlocks = 16384;

}  // namespace tesserine
