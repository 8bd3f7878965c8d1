#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesserine {

std::FILE* OpenInput(const char* name) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat facts;
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* input = nullptr;
  if (fstat(fd, &facts) == 0 && !S_ISDIR(facts.st_mode) && !S_ISFIFO(facts.st_mode) &&
      !S_ISSOCK(facts.st_mode) && flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
    input = fdopen(fd, "rb");
  if (input == nullptr) close(fd);
  return input;
}

}  // namespace tesserine
