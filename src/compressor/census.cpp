#include "compressor/census.h"

#include <cinttypes>
#include <cstdlib>

#include "compressor/block_keys.h"
#include "compressor/block_sort.h"
#include "formats/checked_io.h"
#include "formats/container.h"
#include "formats/large_buffer.h"
#include "formats/pool_file.h"
#include "platform/private_file.h"
#include "frontend/run_clock.h"
#include "frontend/timing_report.h"

namespace tesserine {
namespace {

// The orders the census surveys, and the best gain's starting value, below
// any gain an order can have.
constexpr std::int32_t kFirstSurveyedOrder = kCompressionOrder;
constexpr std::int32_t kLastSurveyedOrder = kCompressionOrder;
constexpr std::int32_t kNoGainYet = INT32_MIN;
static_assert(kLastSurveyedOrder <= kMaxKeyOrder, "the census holds blocks as keys");
// The census keeps one pool file open for the encoder: its one order's.
static_assert(kFirstSurveyedOrder == kLastSurveyedOrder, "one pool file, one order");

// Counts and lengths are printed as the 32-bit numbers they are, unsigned.
std::uint32_t Unsigned32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

// One 8-byte entry (a key) for each of `count` blocks; a negative count
// can't be met, and an empty array is still a usable allocation.
std::uint64_t* AllocateBlockKeys(std::int64_t count) {
  if (count < 0) return nullptr;
  const auto bytes = static_cast<std::size_t>(count) * sizeof(std::uint64_t);
  return reinterpret_cast<std::uint64_t*>(AllocateLargeBuffer(bytes));
}

// The order of pointer elements by their 7-byte blocks, with the sign of
// CompareBlocks: the sort makes the same comparisons with the same outcomes,
// and so leaves the same arrangement, only faster.
struct KeyedPointerOrder {
  static const unsigned char* BlockOf(const void* element) {
    const unsigned char* block;
    std::memcpy(&block, element, sizeof block);
    return block;
  }
  static std::uint64_t KeyOf(const void* element) { return BlockKey7(BlockOf(element)); }
  std::int64_t operator()(const void* a, const void* b) const {
    return KeyDifference(KeyOf(a), KeyOf(b));
  }
  std::int64_t CompareWithKey(const void* element, std::uint64_t key) const {
    return KeyDifference(KeyOf(element), key);
  }
  // The blocks lie all over the text, so most comparisons of a large range
  // would wait for memory; fetching ahead of the cursors overlaps the waits.
  void Touch(const void* element) const { __builtin_prefetch(BlockOf(element)); }
};

// The order of key elements, with the sign of CompareBlocks for the blocks
// they hold. Keys of up to 7 bytes are compared by their difference, which
// cannot overflow; 8-byte keys take the full 64 bits and are compared as -1,
// 0 or 1.
template <bool kFullWidth>
struct KeyOrder {
  static std::uint64_t KeyOf(const void* element) {
    std::uint64_t key;
    std::memcpy(&key, element, sizeof key);
    return key;
  }
  static std::int64_t Compare(std::uint64_t a, std::uint64_t b) {
    if constexpr (kFullWidth) return CompareKeys(a, b);
    return KeyDifference(a, b);
  }
  std::int64_t operator()(const void* a, const void* b) const {
    return Compare(KeyOf(a), KeyOf(b));
  }
  std::int64_t CompareWithKey(const void* element, std::uint64_t key) const {
    return Compare(KeyOf(element), key);
  }
  void Touch(const void*) const {}  // the cursors read the array in order
};

void SortAndTime(std::uint64_t* keys, std::int64_t count, std::int32_t order) {
  const std::int32_t sort_start = ReadRunClock();
  SortBlockKeys(keys, count, order);
  PrintSortTime(sort_start, ReadRunClock());
}

// Distinct blocks are gathered into runs of up to this many bytes (the
// largest whole number of blocks that fits), and each run is one write to
// the stream rather than one write per block.
constexpr std::size_t kPoolRunLength = 7 * 8 * 1024;

// Creates the order's pool file and writes the distinct blocks into it;
// the file stays open in `*pool` for the encoder, which reads it back.
Failure WritePool(const char* pool_name, const std::uint64_t* keys, std::int64_t count,
                  std::int32_t order, std::int64_t* distinct, std::FILE** pool_file) {
  Failure step = AcquirePoolFile(pool_name, pool_file);
  if (!Succeeded(step)) return step;
  std::FILE* pool = *pool_file;
  std::printf("Writing Sorted Building-Blocks to %s ...\n", pool_name);
  const auto block_length = static_cast<std::size_t>(order);
  const std::size_t run_limit = kPoolRunLength - kPoolRunLength % block_length;
  unsigned char run[kPoolRunLength];
  std::size_t run_used = 0;
  step = WalkDistinctKeys(
      keys, count, order,
      [&](const unsigned char* block) {
        std::memcpy(run + run_used, block, block_length);
        run_used += block_length;
        if (run_used < run_limit) return Succeed();
        run_used = 0;
        return WritePoolBlock(pool, run, run_limit);
      },
      distinct);
  if (Succeeded(step)) step = WritePoolBlock(pool, run, run_used);
  const Failure flushed = FinishPoolWrite(pool);
  return Succeeded(step) ? flushed : step;
}

void PrintCensusLine(std::int32_t order, std::int32_t length, std::int32_t distinct) {
  std::printf("Patternlen:%d|%d-%d+1|linecounterRL:%d|%d\n", order, length, order, distinct,
              length - distinct - order + 1);
}

// One order: keys, sort, pool file, counts and gain.
Failure SurveyOrder(const unsigned char* text, std::int32_t length, std::int32_t order,
                    std::int32_t* gain, std::FILE** pool) {
  Patternlen = order;  // the shared order that CompareBlocks and the pointer sort read
  char pool_name[kPoolFileNameSize];
  FormPoolFileName(order, pool_name);
  std::printf("\nSorting %" PRIu32 " Pointers to Building-Blocks %" PRIu32 " chars in size ...\n",
              Unsigned32(std::int32_t(length - order + 1)), Unsigned32(order));
  const std::int64_t count = BlockCount(length, order);
  std::uint64_t* keys = AllocateBlockKeys(count);
  if (keys == nullptr) return Fail(Status::kOutOfMemory);
  std::printf("Allocated memory for pointers-to-words in MB: %" PRIu32 "\n",
              Unsigned32(count * 8 / 1048576 + 1));
  FillBlockKeys(text, count, order, keys);
  SortAndTime(keys, count, order);

  std::int64_t distinct = 0;
  Failure step = WritePool(pool_name, keys, count, order, &distinct, pool);
  std::free(keys);
  if (!Succeeded(step)) return step;
  PrintCensusLine(order, length, static_cast<std::int32_t>(distinct));
  if (distinct > kMaxPoolEntries) return Fail(Status::kTooManyBlocks, distinct, kMaxPoolEntries);

  *gain = CensusGain(length, order, static_cast<std::int32_t>(distinct));
  std::printf("Gain(reduced-size) or Strnglen-(Patternlen*linecounterRL+3*(Strnglen/Patternlen)"
              "+(Strnglen%%Patternlen)): %d\n", *gain);
  return Succeed();
}

}  // namespace

Failure LoadText(std::FILE* input, unsigned char* text, std::int32_t* length) {
  std::int64_t measured = 0;
  const Failure step = MeasureStreamLength(input, &measured);
  if (!Succeeded(step)) return step;
  if (measured > kMaxOriginalSize) return Fail(Status::kInputTooLarge, measured, kMaxOriginalSize);
  *length = static_cast<std::int32_t>(measured);
  return ReadExactly(input, text, static_cast<std::size_t>(measured));
}

void FillBlockPointers(const unsigned char* text, std::int64_t count,
                       const unsigned char** pointers) {
  for (std::int64_t i = 0; i < count; ++i) pointers[i] = text + i;
}

void SortBlockPointers(const unsigned char** pointers, std::int64_t count) {
  if (count < 2) return;
  if (Patternlen == kKeyOrder) {
    Quicksort(pointers, static_cast<std::uint64_t>(count), sizeof *pointers, KeyedPointerOrder{});
    return;
  }
  Quicksort(pointers, static_cast<std::uint64_t>(count), sizeof *pointers,
            [](const void* a, const void* b) { return CompareBlocks(a, b); });
}

void FillBlockKeys(const unsigned char* text, std::int64_t count, std::int32_t order,
                   std::uint64_t* keys) {
  if (order == kKeyOrder) {  // the program's order, with its loads unrolled
    for (std::int64_t i = 0; i < count; ++i) keys[i] = BlockKey7(text + i);
    return;
  }
  for (std::int64_t i = 0; i < count; ++i) keys[i] = BlockKey(text + i, order);
}

void SortBlockKeys(std::uint64_t* keys, std::int64_t count, std::int32_t order) {
  if (count < 2) return;
  if (order >= kMaxKeyOrder)
    Quicksort(keys, static_cast<std::uint64_t>(count), sizeof *keys, KeyOrder<true>{});
  else
    Quicksort(keys, static_cast<std::uint64_t>(count), sizeof *keys, KeyOrder<false>{});
}

std::int32_t CensusGain(std::int32_t length, std::int32_t order, std::int32_t distinct) {
  return length - 3 * (length / order) - distinct * order - length % order;
}

Failure LoadCensusText(std::FILE* input, unsigned char* text, CensusResult* result) {
  char pool_name[kPoolFileNameSize];
  FormPoolFileName(kCompressionOrder, pool_name);
  // Writing the pool file would destroy the very text being compressed.
  if (IsSameFile(input, pool_name)) {
    std::fclose(input);
    return Fail(Status::kInputIsPoolFile);
  }
  // What can already be seen to stop the pool file from being written
  // stops the run before the sort rather than after it.
  Failure loaded = CheckPrivateFileUsable(pool_name);
  if (Succeeded(loaded)) loaded = LoadText(input, text, &result->length);
  std::fclose(input);
  if (!Succeeded(loaded)) return loaded;
  std::printf("\nEnforcing BB order 7 ...\n");
  std::printf("Size of incoming file or Strnglen: %d\n", result->length);
  return Succeed();
}

Failure SurveyCensusOrders(const unsigned char* text, CensusResult* result) {
  std::int32_t best_gain = kNoGainYet;
  result->best_order = 0;
  for (std::int32_t order = kFirstSurveyedOrder; order <= kLastSurveyedOrder; ++order) {
    std::int32_t gain = 0;
    const Failure step = SurveyOrder(text, result->length, order, &gain, &result->pool);
    if (!Succeeded(step)) return step;
    if (gain > best_gain) {  // a tie keeps the earlier order
      best_gain = gain;
      result->best_order = order;
    }
  }
  std::printf("\nMaximum compression (or minimum expansion) for order: %" PRIu32 "\n",
              Unsigned32(result->best_order));
  return Succeed();
}

}  // namespace tesserine
