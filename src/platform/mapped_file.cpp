#include "platform/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/large_buffer.h"
#include "platform/signal_cleanup.h"

namespace tesserine {
namespace {

std::size_t RoundUp(std::size_t value, std::size_t granule) {
  return (value + granule - 1) / granule * granule;
}

// The file's length now, or -1 when it is not a regular file; `facts`
// receives what fstat says.
long long RegularFileLength(int fd, struct stat* facts) {
  if (fstat(fd, facts) != 0 || !S_ISREG(facts->st_mode)) return -1;
  return static_cast<long long>(facts->st_size);
}

}  // namespace

bool MapWholeFile(std::FILE* stream, std::size_t length, MappedFile* mapped) {
  *mapped = MappedFile{};
  const int fd = fileno(stream);
  struct stat facts;
  if (fd < 0 || length == 0 || RegularFileLength(fd, &facts) != static_cast<long long>(length))
    return false;
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0 || length > SIZE_MAX / 2) return false;
  const auto page = static_cast<std::size_t>(page_size);

  // An anonymous reservation first: its pages after the file's last one
  // are the slack, whole pages of at least kMappedSlack bytes. It is one
  // large page longer than needed, so that the file can start at a
  // large-page boundary, where the kernel can map a large page-cache folio
  // with one entry.
  const std::size_t file_pages = RoundUp(length, page);
  const std::size_t reserved = file_pages + RoundUp(kMappedSlack, page) + kLargePageSize;
  void* region = mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return false;
  const auto start = RoundUp(reinterpret_cast<std::uintptr_t>(region), kLargePageSize);
  // From now on a SIGBUS in the reservation is the file cut short.
  WatchMappedInput(region, reserved);
  void* file = mmap(reinterpret_cast<void*>(start), length, PROT_READ,
                    MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0);
  // The file may have shrunk between the caller's measure and the mapping;
  // its missing pages would fault later.
  if (file == MAP_FAILED || RegularFileLength(fd, &facts) != static_cast<long long>(length)) {
    ForgetMappedInput();
    munmap(region, reserved);
    return false;
  }
  mapped->bytes = static_cast<const unsigned char*>(file);
  mapped->length = length;
  mapped->region = region;
  mapped->region_length = reserved;
  return true;
}

void Unmap(MappedFile* mapped) {
  if (mapped->region != nullptr) {
    ForgetMappedInput();
    munmap(mapped->region, mapped->region_length);
  }
  *mapped = MappedFile{};
}

}  // namespace tesserine
