// A whole regular file seen in memory through the page cache, read-only.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tesserine {

// Bytes past the file's end that are always there to read (as zeros), so
// that a wide load that starts inside the file never faults whatever the
// file's length; whole pages, so more where pages are larger.
inline constexpr std::size_t kMappedSlack = 4096;

struct MappedFile {
  const unsigned char* bytes = nullptr;  // the file's first byte; nullptr: not mapped
  std::size_t length = 0;                // the file's length
  void* region = nullptr;                // what Unmap releases
  std::size_t region_length = 0;
};

// Maps the first `length` bytes of the regular file open as `stream` (from
// its offset 0, whatever the stream's position), with its pages brought in
// and mapped at once, so that reading them costs no page fault and no copy.
// The slack after them is private and reads as zeros. False, with nothing
// mapped, where the file can't be mapped (not a regular file, no mmap on
// its file system, no address space) or is no longer `length` bytes long
// once mapped; the caller then reads the file instead. Should the file be
// cut short by a page or more while mapped, reading the lost pages raises
// SIGBUS, which ends the run (WatchMappedInput); a cut within the last page
// reads as zeros, and only the file's length tells (input_watch.h).
bool MapWholeFile(std::FILE* stream, std::size_t length, MappedFile* mapped);

// Releases the mapping, if any; `mapped` is empty afterwards.
void Unmap(MappedFile* mapped);

}  // namespace tesserine
