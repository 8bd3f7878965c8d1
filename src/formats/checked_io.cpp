#include "formats/checked_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "platform/temporary_name.h"

namespace tesserine {
namespace {

bool nameless_outputs_allowed = true;

// The temporary file that an interrupted run must not leave behind. Only the
// signal handler and the functions below touch it.
char pending_temporary[sizeof OutputFile{}.temporary_name];
volatile std::sig_atomic_t has_pending_temporary = 0;

constexpr int kCleanedUpSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

extern "C" void RemovePendingTemporaryAndDie(int signal_number) {
  if (has_pending_temporary) unlink(pending_temporary);  // async-signal-safe
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);  // ends the run as the signal would have
}

// Installs the handler once, for each signal the caller does not ignore (a
// signal ignored by nohup, a background job or the tests stays ignored).
void InstallCleanUpHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal_number : kCleanedUpSignals) {
    struct sigaction action = {};
    action.sa_handler = RemovePendingTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
      sigaction(signal_number, &action, nullptr);
  }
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

// Records `name` as the file the handler removes; called with the signals
// blocked.
void WatchTemporary(const char* name) {
  std::memcpy(pending_temporary, name, std::strlen(name) + 1);  // both are as long
  has_pending_temporary = 1;
}

// Creates the temporary file exclusively and records it for the handler.
// It is created private (kPrivateMode), so that no one else can open it
// while it has its name; it gets its final permissions at once, before a
// byte is written (GiveOutputPermissions).
int CreateWatchedTemporary(const char* name) {
  const sigset_t previous = BlockCleanedUpSignals();
  // O_EXCL: never open a file that is already there, a link included.
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateMode);
  const int error = errno;
  if (fd >= 0) WatchTemporary(name);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return fd;
}

// Gives the nameless file `fd` a temporary name, recorded for the handler
// as one step. Linking it through /proc needs no privilege.
int LinkWatchedTemporary(int fd, const char* name) {
  char fd_path[64];
  std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", fd);
  const sigset_t previous = BlockCleanedUpSignals();
  const int linked = linkat(AT_FDCWD, fd_path, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
  const int error = errno;
  if (linked == 0) WatchTemporary(name);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return linked;
}

// Opens a file with no name in the final name's folder; -1 where the system
// can't, and the caller then makes a named one (which reports any error).
int OpenNamelessBeside(const char* final_name) {
#if defined(O_TMPFILE)
  if (!nameless_outputs_allowed) return -1;
  if (access("/proc/self/fd", X_OK) != 0) return -1;  // no way to name it later
  char folder[sizeof OutputFile{}.temporary_name];
  if (!FormFolderName(final_name, folder, sizeof folder)) return -1;
  return open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateMode);
#else
  (void)final_name;
  return -1;
#endif
}

// 0, or why no temporary name could be formed.
int FormOutputTemporaryName(OutputFile* output) {
  return FormTemporaryName(output->final_name, output->temporary_name,
                           sizeof output->temporary_name);
}

// Names the complete nameless file beside the final name, under a
// temporary name that CommitOutput then renames into place. Returns 0 or
// an errno value: EEXIST when every name tried was taken.
int NameNamelessFile(OutputFile* output) {
  const int fd = fileno(output->stream);
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryNameTries && error == EEXIST; ++attempt) {
    error = FormOutputTemporaryName(output);
    if (error != 0) break;
    if (LinkWatchedTemporary(fd, output->temporary_name) == 0) return 0;
    error = errno;
  }
  output->temporary_name[0] = '\0';
  return error;
}

void ForgetTemporary() { has_pending_temporary = 0; }

void RemoveTemporary(OutputFile* output) {
  if (output->temporary_name[0] != '\0') unlink(output->temporary_name);
  output->temporary_name[0] = '\0';
  ForgetTemporary();
}

}  // namespace

void AllowNamelessOutputs(bool allow) { nameless_outputs_allowed = allow; }

Failure MeasureStreamLength(std::FILE* stream, std::int64_t* length) {
  if (fseeko(stream, 0, SEEK_END) != 0) return Fail(Status::kCannotMeasureInput, 0, 0, errno);
  const off_t end = ftello(stream);
  if (end < 0) return Fail(Status::kCannotMeasureInput, 0, 0, errno);
  if (fseeko(stream, 0, SEEK_SET) != 0) return Fail(Status::kCannotMeasureInput, 0, 0, errno);
  *length = static_cast<std::int64_t>(end);
  return Succeed();
}

Failure ReadExactly(std::FILE* stream, void* buffer, std::size_t size) {
  if (size == 0) return Succeed();
  errno = 0;
  const std::size_t got = std::fread(buffer, 1, size, stream);
  if (got == size) return Succeed();
  // A stream at its end reports no errno: the file is shorter than it was.
  const int error = std::ferror(stream) ? errno : 0;
  return Fail(Status::kReadFailed, static_cast<std::int64_t>(got), static_cast<std::int64_t>(size),
              error);
}

Failure CreateOutputBeside(const char* final_name, const InputAccess& input,
                           OutputFile* output) {
  output->final_name = final_name;
  output->nameless = false;
  const Failure replaceable = CheckOutputReplaceable(final_name);
  if (!Succeeded(replaceable)) return replaceable;
  InstallCleanUpHandlers();
  const int nameless = OpenNamelessBeside(final_name);
  if (nameless >= 0) {
    output->owner_once_in_place = GiveOutputPermissions(nameless, final_name, input);
    output->stream = fdopen(nameless, "wb");
    if (output->stream != nullptr) {
      output->nameless = true;
      return Succeed();
    }
    const int error = errno;
    close(nameless);
    return Fail(Status::kCannotOpenOutput, 0, 0, error);
  }
  int error = 0;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    error = FormOutputTemporaryName(output);
    if (error != 0) break;
    const int fd = CreateWatchedTemporary(output->temporary_name);
    error = errno;
    if (fd < 0 && error == EEXIST) continue;
    if (fd < 0) {
      output->temporary_name[0] = '\0';  // nothing of ours is on disk
      return Fail(Status::kCannotOpenOutput, 0, 0, error);
    }
    output->owner_once_in_place = GiveOutputPermissions(fd, final_name, input);
    output->stream = fdopen(fd, "wb");
    if (output->stream != nullptr) return Succeed();
    error = errno;
    close(fd);
    RemoveTemporary(output);
    return Fail(Status::kCannotOpenOutput, 0, 0, error);
  }
  output->temporary_name[0] = '\0';
  return error == EEXIST ? Fail(Status::kTemporaryNamesTaken, kTemporaryNameTries, 0, error)
                         : Fail(Status::kCannotOpenOutput, 0, 0, error);
}

Failure WriteToStream(std::FILE* stream, const void* data, std::size_t size) {
  if (size == 0) return Succeed();
  errno = 0;
  if (std::fwrite(data, 1, size, stream) == size) return Succeed();
  return Fail(Status::kWriteFailed, 0, 0, errno);
}

Failure FlushAndClose(std::FILE* stream) {
  int error = 0;
  if (std::fflush(stream) != 0) error = errno != 0 ? errno : EIO;
  if (std::fclose(stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error != 0 ? Fail(Status::kWriteFailed, 0, 0, error) : Succeed();
}

Failure WriteAll(OutputFile* output, const void* data, std::size_t size) {
  return WriteToStream(output->stream, data, size);
}

Failure CommitOutput(OutputFile* output) {
  int error = 0;
  if (output->nameless) {
    // The data must be in the file before the file has a name.
    if (std::fflush(output->stream) != 0) error = errno != 0 ? errno : EIO;
    if (error == 0) error = NameNamelessFile(output);
  }
  // Kept past the close for the owner, which changes only once the file is
  // in place.
  const int kept = error == 0 ? dup(fileno(output->stream)) : -1;
  if (kept < 0 && error == 0) error = errno;
  const int close_error = FlushAndClose(output->stream).error;
  if (error == 0) error = close_error;
  output->stream = nullptr;
  if (error == 0 && std::rename(output->temporary_name, output->final_name) != 0) error = errno;
  if (error == 0 && output->owner_once_in_place != static_cast<uid_t>(-1) &&
      fchown(kept, output->owner_once_in_place, static_cast<gid_t>(-1)) != 0) {
    // Only root gives files away, and root's chown does not fail; if it
    // did, the file would stay root's, which gives nobody more.
  }
  if (kept >= 0) close(kept);
  if (error != 0) {
    output->nameless = false;
    RemoveTemporary(output);
    return Fail(Status::kWriteFailed, 0, 0, error);
  }
  output->temporary_name[0] = '\0';  // it is the final file now
  output->nameless = false;
  ForgetTemporary();
  return Succeed();
}

void DiscardOutput(OutputFile* output) {
  if (output->stream != nullptr) std::fclose(output->stream);
  output->stream = nullptr;
  output->nameless = false;
  RemoveTemporary(output);
}

}  // namespace tesserine
