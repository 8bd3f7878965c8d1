#include "platform/signal_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/permissions.h"

namespace tesserine {
namespace {

// Only the handler and the functions below touch these.
char pending_temporary[kWatchedNameSize];
volatile std::sig_atomic_t has_pending_temporary = 0;

// SIGBUS: a mapped input cut short while the run reads it.
constexpr int kCleanedUpSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGBUS};

constexpr char kLostInputMessage[] =
    "\nTesserine: The input file was cut short or could not be read while in use.\n";

extern "C" void RemovePendingTemporaryAndDie(int signal_number) {
  if (has_pending_temporary) unlink(pending_temporary);  // async-signal-safe
  // A lost input is a failure of the run like any other: its message and
  // status 1, and no core file of the half-rebuilt text.
  if (signal_number == SIGBUS) {
    const ssize_t written = write(STDOUT_FILENO, kLostInputMessage, sizeof kLostInputMessage - 1);
    static_cast<void>(written);  // nothing more can be done about a lost line here
    _exit(1);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);  // ends the run as the signal would have
}

// Blocks the cleaned-up signals, so that creating the temporary file and
// recording its name happen as one step for the handler.
sigset_t BlockCleanedUpSignals() {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (const int signal_number : kCleanedUpSignals) sigaddset(&blocked, signal_number);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  return previous;
}

// Records `name` for the handler; called with the signals blocked.
void WatchTemporary(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= kWatchedNameSize) return;  // the caller's names are shorter
  std::memcpy(pending_temporary, name, length + 1);
  has_pending_temporary = 1;
}

}  // namespace

void InstallCleanUpHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal_number : kCleanedUpSignals) {
    struct sigaction action = {};
    action.sa_handler = RemovePendingTemporaryAndDie;
    // The others wait while one handler runs (SIGPIPE from its own write,
    // say), so that it ends the run as it means to.
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanedUpSignals) sigaddset(&action.sa_mask, other);
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
      sigaction(signal_number, &action, nullptr);
  }
}

int CreateWatchedTemporary(const char* name) {
  const sigset_t previous = BlockCleanedUpSignals();
  // O_EXCL: never open a file that is already there, a link included. The
  // file is private until GiveOutputPermissions sets its final mode, before
  // a byte is written.
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
  const int error = errno;
  if (fd >= 0) WatchTemporary(name);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return fd;
}

int LinkWatchedTemporary(int fd, const char* name) {
  char fd_path[64];
  std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd);
  const sigset_t previous = BlockCleanedUpSignals();
  // Linking through /proc needs no privilege, unlike AT_EMPTY_PATH.
  const int linked = linkat(AT_FDCWD, fd_path, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
  const int error = errno;
  if (linked == 0) WatchTemporary(name);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return linked;
}

void ForgetWatchedTemporary() { has_pending_temporary = 0; }

}  // namespace tesserine
