// The lines that tell how a run goes, between its steps; the timing lines
// are in timing_report.h and the failures in failure_report.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/container.h"

namespace tesserine {

// Compression.
void PrintTextLoaded(std::size_t length);
void PrintSortingBlocks(std::size_t length, std::size_t order);
void PrintKeysAllocated(std::size_t count);
void AnnounceLockWait(const char* pool_name);  // a LockWaitNotice
void PrintWritingPool(const char* pool_name);
void PrintCensusCounts(std::size_t order, std::size_t length, std::size_t distinct);
void PrintGain(std::int64_t gain);
void PrintBestOrder(std::size_t order);
void PrintCreatingContainer(const char* container_name);

// Decompression.
void PrintDecompressing(const char* output_name);
void PrintAllocatingBuffers();
void PrintAllocated();  // the "OK" that ends an allocation line
void PrintContainerFields(const ContainerFields& fields);

}  // namespace tesserine
