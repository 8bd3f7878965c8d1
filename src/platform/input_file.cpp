#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tesserine {
namespace {

// Why a file that opened can't be read as a text: its kind, or the errno
// of the step that failed; kOk for a file to read.
Failure CheckOpened(int fd) {
  struct stat facts;
  if (fstat(fd, &facts) != 0) return Fail(Status::kCannotOpenInput, 0, 0, errno);
  if (S_ISDIR(facts.st_mode)) return Refused(Status::kCannotOpenInput, OpenRefusal::kFolder, EISDIR);
  if (S_ISFIFO(facts.st_mode)) return Refused(Status::kCannotOpenInput, OpenRefusal::kFifo);
  if (S_ISSOCK(facts.st_mode)) return Refused(Status::kCannotOpenInput, OpenRefusal::kSocket);
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return Fail(Status::kCannotOpenInput, 0, 0, errno);
  return Ok();
}

// Why `name` could not be opened: open() gives a socket ENXIO, "No such
// device or address", where a socket is what the name holds.
Failure OpenRefused(const char* name, int error) {
  struct stat facts;
  if (error == ENXIO && stat(name, &facts) == 0 && S_ISSOCK(facts.st_mode))
    return Refused(Status::kCannotOpenInput, OpenRefusal::kSocket);
  return Fail(Status::kCannotOpenInput, 0, 0, error);
}

Failure OpenUnnamed(const char* name, std::FILE** input) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return OpenRefused(name, errno);
  Failure opened = CheckOpened(fd);
  if (Succeeded(opened) && (*input = fdopen(fd, "rb")) == nullptr)
    opened = Fail(Status::kCannotOpenInput, 0, 0, errno);
  if (!Succeeded(opened)) close(fd);
  return opened;
}

}  // namespace

Failure OpenInput(const char* name, std::FILE** input) {
  *input = nullptr;
  return About(OpenUnnamed(name, input), name);
}

}  // namespace tesserine
