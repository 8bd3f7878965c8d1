#include "platform/standard_streams.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tesserine {

int FillClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;  // open
    // open() returns the lowest free number, and every lower one is open
    // by now, so the new descriptor is `fd` itself.
    const int opened = open("/dev/null", O_RDWR);
    if (opened != fd) {
      const int error = opened < 0 ? errno : EBADF;
      if (opened >= 0) close(opened);
      return error;
    }
  }
  return 0;
}

bool StandardErrorIsStandardOutput() {
  struct stat out, err;
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::size_t StandardErrorColumns() {
  winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// tcgetpgrp and getpgrp are both async-signal-safe. A terminal that is
// not the process's controlling one (tcgetpgrp fails) stops nobody.
bool InForegroundOfStandardError() {
  const pid_t front = tcgetpgrp(STDERR_FILENO);
  return front == -1 || front == getpgrp();
}

}  // namespace tesserine
