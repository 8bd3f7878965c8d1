#include "platform/temporary_name.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tesserine {
namespace {

bool RandomBits(std::uint64_t* bits) {
  ssize_t got;
  do got = getrandom(bits, sizeof *bits, 0);
  while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof *bits);
}

}  // namespace

std::size_t FolderPartLength(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
}

bool FormTemporaryName(const char* beside, char* name, std::size_t room) {
  std::uint64_t bits = 0;
  if (!RandomBits(&bits)) return false;
  const std::size_t folder = FolderPartLength(beside);
  if (folder >= room) return false;
  std::memcpy(name, beside, folder);
  const std::size_t tail_room = room - folder;
  // A short name of its own, so that a final name near the file system's
  // limit still has a twin.
  const int written = std::snprintf(name + folder, tail_room, ".tesserine-%016llx.tmp",
                                    static_cast<unsigned long long>(bits));
  return written > 0 && static_cast<std::size_t>(written) < tail_room;
}

}  // namespace tesserine
