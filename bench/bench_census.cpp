/*
 * Builds the sorted block keys, the pool of distinct blocks and the sorted block pointers, and
 * holds other sorts' results against them. Data flows one way: the shared text gives the census,
 * and text and census together give the pointers. Each shared result is a function-local static
 * built on first use, so a maker must not call its own accessor, directly or through a check. A
 * failed check ends the run through StopBench.
 */
#include "bench_census.h"

#include <algorithm>
#include <string>

#include "bench_support.h"
#include "bench_text.h"
#include "compressor/block_radix_sort.h"
#include "reference_sort.h"

namespace tesserine_bench {
namespace {

// Each distinct key once, as its 7 bytes, first byte first.
void CollectDistinctBlocks(BenchCensus* census) {
  census->pool.clear();
  const std::vector<std::uint64_t>& keys = census->keys;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // Relies on the keys being sorted, so that equal ones are neighbours: keys 5, 5, 9 give 14
    // pool bytes and 2 entries.
    if (k > 0 && keys[k] == keys[k - 1]) continue;
    // Shifts run 48, 40, down to 0; the top byte of the 64-bit key holds nothing of the block.
    for (int shift = 8 * (kBlockLength - 1); shift >= 0; shift -= 8)
      census->pool.push_back(static_cast<unsigned char>(keys[k] >> shift));
  }
  census->entries = static_cast<std::int64_t>(census->pool.size()) / kBlockLength;
}

BenchCensus MakeCensus() {
  const BenchText& text = SharedText();
  BenchCensus census;
  census.blocks = BlocksOf(text.length);
  census.keys.resize(static_cast<std::size_t>(census.blocks));
  if (!tesserine::SortBlockKeysOnWorkers(text.bytes.data(), census.blocks, census.keys.data(),
                                         nullptr))
    StopBench("SortBlockKeysOnWorkers was denied its working memory");
  // Checks order only, and lets equal keys stand side by side. That the keys match the text's
  // bytes is tested in RequireCensusPointers, through KeyOfBlock.
  for (std::int64_t i = 1; i < census.blocks; ++i)
    if (census.keys[std::size_t(i) - 1] > census.keys[std::size_t(i)])
      StopBench("SortBlockKeysOnWorkers left keys out of order");
  CollectDistinctBlocks(&census);
  return census;
}

std::vector<const unsigned char*> MakeSortedPointers() {
  const BenchText& text = SharedText();
  const BenchCensus& census = SharedCensus();
  std::vector<const unsigned char*> sorted(static_cast<std::size_t>(census.blocks));
  tesserine::FillBlockPointers(text.bytes.data(), census.blocks, sorted.data());
  tesserine::SortBlockPointers(sorted.data(), census.blocks, kBlockLength);
  RequireCensusPointers(sorted.data(), census.blocks, "SortBlockPointers");
  return sorted;
}

}  // namespace

const BenchCensus& SharedCensus() {
  static const BenchCensus census = MakeCensus();
  return census;
}

const std::vector<const unsigned char*>& SharedSortedPointers() {
  static const std::vector<const unsigned char*> sorted = MakeSortedPointers();
  return sorted;
}

std::uint64_t KeyOfBlock(const unsigned char* block) {
  std::uint64_t key = 0;
  for (int i = 0; i < kBlockLength; ++i) key = key << 8 | block[i];
  return key;
}

void RequireCensusKeys(const std::uint64_t* keys, std::int64_t n, const char* what) {
  const BenchCensus& census = SharedCensus();
  // The count must agree first, because the comparison below reads n keys from the census.
  if (n != census.blocks) StopBench(std::string(what) + ": another count of keys");
  const auto first = std::mismatch(keys, keys + n, census.keys.data()).first;
  if (first != keys + n)
    StopBench(std::string(what) + ": the sorted keys differ first at place " +
              std::to_string(first - keys) + " of " + std::to_string(n));
}

void RequireCensusPointers(const unsigned char* const* sorted, std::int64_t n, const char* what) {
  const BenchCensus& census = SharedCensus();
  const unsigned char* text = SharedText().bytes.data();
  if (n != census.blocks) StopBench(std::string(what) + ": another count of pointers");
  // With n pointers, n offsets and no repeat, every block is pointed at once, so no second pass is
  // needed.
  std::vector<bool> seen(static_cast<std::size_t>(n), false);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::ptrdiff_t offset = sorted[i] - text;
    // The range is tested before the offset indexes the flags. It also keeps KeyOfBlock inside the
    // text: the last offset allowed is length - 7.
    if (offset < 0 || offset >= n || seen[static_cast<std::size_t>(offset)])
      StopBench(std::string(what) + ": place " + std::to_string(i) +
                " holds a pointer that is out of range or repeated");
    seen[static_cast<std::size_t>(offset)] = true;
    // Compares keys, not addresses, so equal blocks may come in whatever order the sort left them.
    if (KeyOfBlock(sorted[i]) != census.keys[static_cast<std::size_t>(i)])
      StopBench(std::string(what) + ": the sorted blocks differ first at place " +
                std::to_string(i) + " of " + std::to_string(n));
  }
}

}  // namespace tesserine_bench
