#include "radix_sort.h"

#include <bit>
#include <cstring>
#include <utility>

#include "bench_support.h"

namespace tesserine_bench {
namespace {

constexpr int kDigitBits = 14;
constexpr int kPasses = 4;  // 4 * 14 = 56 bits, the 7 bytes of a block
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr std::uint64_t kDigitMask = kBuckets - 1;
static_assert(kDigitBits * kPasses == 8 * kRadixBlockLength);

inline std::uint64_t ByteSwap64(std::uint64_t x) {
  x = ((x & 0x00FF00FF00FF00FFULL) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFULL);
  x = ((x & 0x0000FFFF0000FFFFULL) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFULL);
  return (x << 32) | (x >> 32);
}

// The 7 bytes at `block` as a number whose most significant byte is the
// block's first: one 8-byte load, the eighth byte shifted out.
inline std::uint64_t BlockKey(const unsigned char* block) {
  std::uint64_t word;
  std::memcpy(&word, block, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = ByteSwap64(word);
  return word >> 8;
}

inline std::size_t Digit(std::uint64_t key, int pass) {
  return static_cast<std::size_t>((key >> (pass * kDigitBits)) & kDigitMask);
}

// Keys and offsets for every block, and the digit counts of all passes in
// the same sweep.
void LoadKeys(const unsigned char* text, std::int64_t count, RadixSpace* space) {
  std::uint32_t* histograms = space->histograms.data();
  std::memset(histograms, 0, space->histograms.size() * sizeof *histograms);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint64_t key = BlockKey(text + i);
    space->keys[static_cast<std::size_t>(i)] = key;
    space->offsets[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
    for (int pass = 0; pass < kPasses; ++pass) ++histograms[pass * kBuckets + Digit(key, pass)];
  }
}

// Turns one pass's counts into starting places; true when every key has
// the same digit, so that the pass would move nothing.
bool CountsToStarts(std::uint32_t* counts, std::int64_t count) {
  std::uint32_t start = 0;
  for (std::size_t d = 0; d < kBuckets; ++d) {
    const std::uint32_t n = counts[d];
    if (n == static_cast<std::uint64_t>(count)) return true;
    counts[d] = start;
    start += n;
  }
  return false;
}

void ScatterPass(std::int64_t count, int pass, std::uint32_t* starts, RadixSpace* space) {
  const std::uint64_t* keys = space->keys.data();
  const std::uint32_t* offsets = space->offsets.data();
  std::uint64_t* to_keys = space->spare_keys.data();
  std::uint32_t* to_offsets = space->spare_offsets.data();
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint64_t key = keys[i];
    const std::uint32_t place = starts[Digit(key, pass)]++;
    to_keys[place] = key;
    to_offsets[place] = offsets[i];
  }
  std::swap(space->keys, space->spare_keys);
  std::swap(space->offsets, space->spare_offsets);
}

}  // namespace

void PrepareRadixSpace(std::int64_t count, RadixSpace* space) {
  if (count < 0 || count > std::int64_t{UINT32_MAX}) StopBench("radix sort: bad block count");
  const auto n = static_cast<std::size_t>(count);
  space->keys.assign(n, 0);
  space->spare_keys.assign(n, 0);
  space->offsets.assign(n, 0);
  space->spare_offsets.assign(n, 0);
  space->histograms.assign(kPasses * kBuckets, 0);
}

void RadixSortBlocks(const unsigned char* text, std::int64_t count, RadixSpace* space,
                     const unsigned char** sorted) {
  if (static_cast<std::int64_t>(space->keys.size()) < count)
    StopBench("radix sort: working room prepared for fewer blocks");
  LoadKeys(text, count, space);
  for (int pass = 0; pass < kPasses; ++pass) {
    std::uint32_t* starts = space->histograms.data() + pass * kBuckets;
    if (CountsToStarts(starts, count)) continue;
    ScatterPass(count, pass, starts, space);
  }
  const std::uint32_t* offsets = space->offsets.data();
  for (std::int64_t i = 0; i < count; ++i) sorted[i] = text + offsets[i];
}

}  // namespace tesserine_bench
