/*
 * Cuts a path after its last slash to name or open its folder, and draws random names from the
 * kernel; failures come back as errno values or false.
 */
#include "platform/temporary_name.h"

#include <fcntl.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tesserine {
namespace {

// 0, or the errno of a random source that gave nothing.
int RandomBits(std::uint64_t* bits) {
  ssize_t got;
  do got = getrandom(bits, sizeof *bits, 0);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof *bits)) return 0;
  // A short count sets no errno, so EIO stands for it.
  return got < 0 ? errno : EIO;
}

}  // namespace

std::size_t FolderPartLength(const char* name) {
  const char* slash = std::strrchr(name, '/');
  // "out/a.txt" gives 4 and "/a" gives 1, so the root folder keeps its slash.
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
}

bool FormFolderName(const char* name, char* folder, std::size_t room) {
  const std::size_t length = FolderPartLength(name);
  if (length == 0) return std::snprintf(folder, room, ".") == 1;
  // A length equal to `room` fails too: the zero byte needs a place.
  if (length >= room) return false;
  std::memcpy(folder, name, length);
  folder[length] = '\0';
  return true;
}

int OpenFolderOf(const char* name) {
  char folder[kFolderNameRoom];
  if (!FormFolderName(name, folder, sizeof folder)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int FormTemporaryName(char* name, std::size_t room) {
  std::uint64_t bits = 0;
  const int error = RandomBits(&bits);
  if (error != 0) return error;
  const int written =
      std::snprintf(name, room, ".tesserine-%016llx.tmp", static_cast<unsigned long long>(bits));
  // snprintf returns the untruncated length, 11 + 16 + 4 = 31 here, so 32 bytes just suffice.
  return written > 0 && static_cast<std::size_t>(written) < room ? 0 : ENAMETOOLONG;
}

}  // namespace tesserine
