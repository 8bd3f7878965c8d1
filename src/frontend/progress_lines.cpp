#include "frontend/progress_lines.h"

#include <cinttypes>
#include <cstdio>

#include "frontend/printed_number.h"

namespace tesserine {

void PrintTextLoaded(std::size_t length) {
  std::printf("\nEnforcing BB order 7 ...\n");
  std::printf("Size of incoming file or Strnglen: %d\n", AsPrintedInt(length));
}

// The count of blocks is length - order + 1 in the line's 32 bits: for a
// text shorter than a block, its low 32 bits of a negative number.
void PrintSortingBlocks(std::size_t length, std::size_t order) {
  std::printf("\nSorting %" PRIu32 " Pointers to Building-Blocks %" PRIu32 " chars in size ...\n",
              AsUnsigned32(AsPrintedInt(length) - AsPrintedInt(order) + 1),
              AsUnsigned32(AsPrintedInt(order)));
}

void PrintKeysAllocated(std::size_t count) {
  std::printf("Allocated memory for pointers-to-words in MB: %" PRIu32 "\n",
              AsUnsigned32(AsPrintedInt(count) * std::int64_t{8} / 1048576 + 1));
}

void AnnounceLockWait(const char* pool_name) {
  std::printf("Tesserine: waiting for %s, which another process holds locked (another"
              " compression in this folder?) ...\n",
              pool_name);  // standard output is line-buffered: the line shows while the run waits
}

void PrintWritingPool(const char* pool_name) {
  std::printf("Writing Sorted Building-Blocks to %s ...\n", pool_name);
}

void PrintCensusCounts(std::size_t order, std::size_t length, std::size_t distinct) {
  const int r = AsPrintedInt(order);
  const int n = AsPrintedInt(length);
  const int d = AsPrintedInt(distinct);
  std::printf("Patternlen:%d|%d-%d+1|linecounterRL:%d|%d\n", r, n, r, d, n - d - r + 1);
}

// The gain is within an int: the text's length at most, less than that
// many bytes at the least.
void PrintGain(std::int64_t gain) {
  std::printf("Gain(reduced-size) or Strnglen-(Patternlen*linecounterRL+3*(Strnglen/Patternlen)"
              "+(Strnglen%%Patternlen)): %d\n", static_cast<int>(gain));
}

void PrintBestOrder(std::size_t order) {
  std::printf("\nMaximum compression (or minimum expansion) for order: %" PRIu32 "\n",
              AsUnsigned32(AsPrintedInt(order)));
}

void PrintCreatingContainer(const char* container_name) {
  std::printf("\nCreating %s ...\n", container_name);
}

void PrintDecompressing(const char* output_name) {
  std::printf("\nBrindlecot Marrowquillage is decompressing %s ...\n", output_name);
}

void PrintAllocatingBuffers() {
  std::printf("Allocating 256MB for BBs pool + 384MB for RAM-to-RAM decompression ... ");
}

void PrintAllocated() { std::printf("OK\n"); }

void PrintContainerFields(const ContainerFields& fields) {
  std::printf("BBs order: %" PRIu32 "\nOriginal file size: %" PRIu32 "\nBBs pool size: %" PRIu32
              "\n",
              AsUnsigned32(AsPrintedInt(fields.order)),
              AsUnsigned32(AsPrintedInt(fields.original_size)),
              AsUnsigned32(AsPrintedInt(fields.pool_length)));
}

}  // namespace tesserine
