#include "platform/signal_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/permissions.h"
#include "platform/standard_streams.h"

namespace tesserine {
namespace {

// Only the handler and the functions below touch these.
char pending_temporary[kWatchedNameSize];
volatile int pending_folder = AT_FDCWD;  // the folder it lies in
volatile std::sig_atomic_t has_pending_temporary = 0;

// Signals that end a run and are cleaned up after. SIGBUS has a handler
// of its own, which tells a cut input from any other fault.
constexpr int kCleanedUpSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGBUS};

// The mapped input's addresses, [start, end); 0 and 0 when none is mapped.
volatile std::uintptr_t mapped_start = 0;
volatile std::uintptr_t mapped_end = 0;
const char* volatile mapped_name = nullptr;

volatile std::sig_atomic_t progress_line_shown = 0;

// Carriage return and clear to the end of the line.
constexpr char kEraseLine[] = "\r\033[K";

constexpr char kLostInputMessage[] =
    "\nTesserine: The input file was cut short or could not be read while in use.\n";

// What a run that a signal ends leaves tidy: no progress line, no
// temporary file. unlinkat is async-signal-safe.
void CleanUpBeforeDying() {
  EraseProgressLine();
  if (has_pending_temporary) unlinkat(pending_folder, pending_temporary, 0);
}

// Held off until the handler returns, then the signal's default action:
// the run ends as the signal would have ended it.
void DieBy(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

extern "C" void RemovePendingTemporaryAndDie(int signal_number) {
  CleanUpBeforeDying();
  DieBy(signal_number);
}

// Writes the zero-terminated `text` to `fd`; async-signal-safe.
void WriteText(int fd, const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  const ssize_t written = write(fd, text, length);
  static_cast<void>(written);  // nothing more can be done about a lost line here
}

// The reason line after the cut input's message, on standard error, but
// where standard error is standard output's file and the message stands
// there already. fstat is async-signal-safe.
void WriteCutInputReason() {
  if (StandardErrorIsStandardOutput()) return;
  const char* const name = mapped_name;
  WriteText(STDERR_FILENO, "Tesserine: ");
  if (name != nullptr) {
    WriteText(STDERR_FILENO, name);
    WriteText(STDERR_FILENO, ": ");
  }
  WriteText(STDERR_FILENO, "it was cut short or could not be read while mapped\n");
}

// SIGBUS at an address of the mapped input: the file was cut short under
// the run, a failure like any other, with its message and status 1 and no
// core file of the half-rebuilt text. Any other SIGBUS is a fault of the
// program's own and takes its default action; neither leaves the
// temporary file.
extern "C" void HandleBusError(int signal_number, siginfo_t* info, void*) {
  CleanUpBeforeDying();
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // A fault's own code is positive; one sent by kill() carries no address.
  if (info->si_code > 0 && address >= mapped_start && address < mapped_end) {
    WriteText(STDOUT_FILENO, kLostInputMessage);
    WriteCutInputReason();
    _exit(1);
  }
  DieBy(signal_number);  // a faulting access would fault again anyway
}

void InstallUnlessIgnored(int signal_number, struct sigaction action);

// The SIGBUS handler, once: with the output (it removes the temporary file
// on a fault of any kind) or with the mapping, whichever comes first.
void InstallBusErrorHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  action.sa_sigaction = HandleBusError;
  action.sa_flags = SA_SIGINFO;
  InstallUnlessIgnored(SIGBUS, action);
}

// Installs `action` for `signal_number` with the cleaned-up signals held
// off while it runs, unless the caller ignores the signal (as nohup, a
// background job or a test may).
void InstallUnlessIgnored(int signal_number, struct sigaction action) {
  // The others wait while one handler runs (SIGPIPE from its own write,
  // say), so that it ends the run as it means to.
  sigemptyset(&action.sa_mask);
  for (const int other : kCleanedUpSignals) sigaddset(&action.sa_mask, other);
  struct sigaction previous;
  if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
    sigaction(signal_number, &action, nullptr);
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

// Records `name` in `folder` for the handler; called with the signals
// blocked.
void WatchTemporary(int folder, const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= kWatchedNameSize) return;  // the caller's names are shorter
  std::memcpy(pending_temporary, name, length + 1);
  pending_folder = folder;
  has_pending_temporary = 1;
}

}  // namespace

// write() is async-signal-safe; a line it fails to erase stays, no worse.
// A job sent to the background leaves its line to the terminal's owner.
void EraseProgressLine() {
  if (!progress_line_shown || !InForegroundOfStandardError()) return;
  const ssize_t written = write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
  static_cast<void>(written);
}

void InstallCleanUpHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal_number : kCleanedUpSignals) {
    if (signal_number == SIGBUS) continue;  // InstallBusErrorHandler's
    struct sigaction action = {};
    action.sa_handler = RemovePendingTemporaryAndDie;
    InstallUnlessIgnored(signal_number, action);
  }
  InstallBusErrorHandler();
}

void WatchMappedInput(const void* start, std::size_t length) {
  const sigset_t previous = BlockCleanedUpSignals();
  mapped_start = reinterpret_cast<std::uintptr_t>(start);
  mapped_end = mapped_start + length;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  InstallBusErrorHandler();
}

void NameMappedInput(const char* name) { mapped_name = name; }

void ForgetMappedInput() {
  const sigset_t previous = BlockCleanedUpSignals();
  mapped_start = 0;
  mapped_end = 0;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

int CreateWatchedTemporary(int folder, const char* name) {
  const sigset_t previous = BlockCleanedUpSignals();
  // O_EXCL: never open a file that is already there, a link included. The
  // file is private until GiveOutputPermissions sets its final mode, before
  // a byte is written.
  const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
  const int error = errno;
  if (fd >= 0) WatchTemporary(folder, name);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return fd;
}

int LinkWatchedTemporary(int fd, int folder, const char* name) {
  char fd_path[64];
  std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd);
  const sigset_t previous = BlockCleanedUpSignals();
  // Linking through /proc needs no privilege, unlike AT_EMPTY_PATH.
  const int linked = linkat(AT_FDCWD, fd_path, folder, name, AT_SYMLINK_FOLLOW);
  const int error = errno;
  if (linked == 0) WatchTemporary(folder, name);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return linked;
}

void ForgetWatchedTemporary() { has_pending_temporary = 0; }

void NoteProgressLineShown(bool shown) { progress_line_shown = shown ? 1 : 0; }

}  // namespace tesserine
