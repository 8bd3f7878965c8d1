/*
 * Prints the run's status lines to standard output, each built only from its caller's arguments,
 * with nothing kept between calls. The functions check no values and return no result, so a failed
 * print goes unreported here. One pair depends on order: PrintAllocatingBuffers leaves its line
 * open and PrintAllocated ends it.
 */
#include "frontend/progress_lines.h"

#include <cinttypes>
#include <cstdio>

#include "frontend/printed_number.h"

namespace tesserine {

void PrintTextLoaded(std::int32_t length) {
  std::printf("\nEnforcing BB order 7 ...\n");
  std::printf("Size of incoming file or Strnglen: %d\n", length);
}

void PrintSortingBlocks(std::int32_t length, std::int32_t order) {
  // A block can start at length - order + 1 positions: 10 bytes at order 4 give 7 pointers.
  std::printf("\nSorting %" PRIu32 " Pointers to Building-Blocks %" PRIu32 " chars in size ...\n",
              AsUnsigned32(std::int32_t(length - order + 1)), AsUnsigned32(order));
}

void PrintKeysAllocated(std::int64_t count) {
  // Eight bytes a pointer, multiplied in 64 bits because 402653184 pointers take 3221225472 bytes,
  // past a signed 32-bit range; the division truncates and 1 is added, so that count prints 3073.
  std::printf("Allocated memory for pointers-to-words in MB: %" PRIu32 "\n",
              AsUnsigned32(count * 8 / 1048576 + 1));
}

void AnnounceLockWait(const char* pool_name) {
  std::printf("Tesserine: waiting for %s, which another process holds locked (another"
              " compression in this folder?) ...\n",
              pool_name);  // standard output is line-buffered: the line shows while the run waits
}

void PrintWritingPool(const char* pool_name) {
  std::printf("Writing Sorted Building-Blocks to %s ...\n", pool_name);
}

void PrintCensusCounts(std::int32_t order, std::int32_t length, std::int32_t distinct) {
  // The last number is the block positions left after the distinct ones: length 10, order 4 and 5
  // distinct print 2.
  std::printf("Patternlen:%d|%d-%d+1|linecounterRL:%d|%d\n", order, length, order, distinct,
              length - distinct - order + 1);
}

void PrintGain(std::int32_t gain) {
  // The formula is only label text, with %% printing one percent sign; the caller computes the
  // gain.
  std::printf("Gain(reduced-size) or Strnglen-(Patternlen*linecounterRL+3*(Strnglen/Patternlen)"
              "+(Strnglen%%Patternlen)): %d\n", gain);
}

void PrintBestOrder(std::int32_t order) {
  std::printf("\nMaximum compression (or minimum expansion) for order: %" PRIu32 "\n",
              AsUnsigned32(order));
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
              AsUnsigned32(fields.order), AsUnsigned32(fields.original_size),
              AsUnsigned32(fields.pool_length));
}

}  // namespace tesserine
