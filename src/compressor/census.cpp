#include "compressor/census.h"

#include <cinttypes>
#include <cstdlib>

#include "compressor/block_sort.h"
#include "formats/checked_io.h"
#include "formats/container.h"
#include "formats/pool_file.h"
#include "frontend/run_clock.h"
#include "frontend/timing_report.h"

namespace tesserine {
namespace {

// The orders the census surveys, and the best gain's starting value, below
// any gain an order can have.
constexpr std::int32_t kFirstSurveyedOrder = kCompressionOrder;
constexpr std::int32_t kLastSurveyedOrder = kCompressionOrder;
constexpr std::int32_t kNoGainYet = INT32_MIN;

// Counts and lengths are printed as the 32-bit numbers they are, unsigned.
std::uint32_t Unsigned32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

// Pointers for `count` blocks; a negative count can't be met, and an empty
// array is still a usable allocation.
const unsigned char** AllocateBlockPointers(std::int64_t count) {
  if (count < 0) return nullptr;
  const auto bytes = static_cast<std::size_t>(count) * sizeof(const unsigned char*);
  return static_cast<const unsigned char**>(std::malloc(bytes == 0 ? 1 : bytes));
}

void SortAndTime(const unsigned char** pointers, std::int64_t count) {
  const std::int32_t sort_start = ReadRunClock();
  SortBlockPointers(pointers, count);
  PrintSortTime(sort_start, ReadRunClock());
}

// Creates the order's pool file and writes the distinct blocks into it.
Failure WritePool(const char* pool_name, const unsigned char* const* pointers, std::int64_t count,
                  std::int32_t order, std::int64_t* distinct) {
  std::FILE* pool = nullptr;
  Failure step = CreatePoolFile(pool_name, &pool);
  if (!Succeeded(step)) return step;
  std::printf("Writing Sorted Building-Blocks to %s ...\n", pool_name);
  const auto block_length = static_cast<std::size_t>(order);
  step = WalkDistinctBlocks(
      pointers, count, order,
      [pool, block_length](const unsigned char* block) {
        return WritePoolBlock(pool, block, block_length);
      },
      distinct);
  const Failure closed = ClosePoolFile(pool);
  return Succeeded(step) ? closed : step;
}

void PrintCensusLine(std::int32_t order, std::int32_t length, std::int32_t distinct) {
  std::printf("Patternlen:%d|%d-%d+1|linecounterRL:%d|%d\n", order, length, order, distinct,
              length - distinct - order + 1);
}

// One order: pointers, sort, pool file, counts and gain.
Failure SurveyOrder(const unsigned char* text, std::int32_t length, std::int32_t order,
                    std::int32_t* gain) {
  Patternlen = order;
  char pool_name[kPoolFileNameSize];
  FormPoolFileName(order, pool_name);
  std::printf("\nSorting %" PRIu32 " Pointers to Building-Blocks %" PRIu32 " chars in size ...\n",
              Unsigned32(std::int32_t(length - order + 1)), Unsigned32(order));
  const std::int64_t count = BlockCount(length, order);
  const unsigned char** pointers = AllocateBlockPointers(count);
  if (pointers == nullptr) return Fail(Status::kOutOfMemory);
  std::printf("Allocated memory for pointers-to-words in MB: %" PRIu32 "\n",
              Unsigned32(count * 8 / 1048576 + 1));
  FillBlockPointers(text, count, pointers);
  SortAndTime(pointers, count);

  std::int64_t distinct = 0;
  Failure step = WritePool(pool_name, pointers, count, order, &distinct);
  std::free(pointers);
  if (!Succeeded(step)) return step;
  PrintCensusLine(order, length, static_cast<std::int32_t>(distinct));
  if (distinct > kMaxPoolEntries) return Fail(Status::kTooManyBlocks, distinct, kMaxPoolEntries);

  *gain = CensusGain(length, order, static_cast<std::int32_t>(distinct));
  std::printf("Gain(reduced-size) or Strnglen-(Patternlen*linecounterRL+3*(Strnglen/Patternlen)"
              "+(Strnglen%%Patternlen)): %d\n", *gain);
  return Fail(Status::kOk);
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
  Quicksort(pointers, static_cast<std::uint64_t>(count), sizeof *pointers,
            [](const void* a, const void* b) { return CompareBlocks(a, b); });
}

std::int32_t CensusGain(std::int32_t length, std::int32_t order, std::int32_t distinct) {
  return length - 3 * (length / order) - distinct * order - length % order;
}

Failure RunCensus(std::FILE* input, unsigned char* text, CensusResult* result) {
  char pool_name[kPoolFileNameSize];
  FormPoolFileName(kCompressionOrder, pool_name);
  // Writing the pool file would destroy the very text being compressed.
  if (IsSameFile(input, pool_name)) {
    std::fclose(input);
    return Fail(Status::kInputIsPoolFile);
  }
  const Failure loaded = LoadText(input, text, &result->length);
  std::fclose(input);
  if (!Succeeded(loaded)) return loaded;
  std::printf("\nEnforcing BB order 7 ...\n");
  std::printf("Size of incoming file or Strnglen: %d\n", result->length);

  std::int32_t best_gain = kNoGainYet;
  result->best_order = 0;
  for (std::int32_t order = kFirstSurveyedOrder; order <= kLastSurveyedOrder; ++order) {
    std::int32_t gain = 0;
    const Failure step = SurveyOrder(text, result->length, order, &gain);
    if (!Succeeded(step)) return step;
    if (gain > best_gain) {  // a tie keeps the earlier order
      best_gain = gain;
      result->best_order = order;
    }
  }
  std::printf("\nMaximum compression (or minimum expansion) for order: %" PRIu32 "\n",
              Unsigned32(result->best_order));
  return Fail(Status::kOk);
}

}  // namespace tesserine
