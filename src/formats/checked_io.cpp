#include "formats/checked_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

namespace tesserine {
namespace {

constexpr int kTemporaryNameTries = 100;

bool nameless_outputs_allowed = true;

// Bytes of `name` up to and including its last '/', the folder part.
std::size_t FolderPartLength(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
}

// Writes "<folder>.tesserine-<pid>-<try>.tmp" into the output's name buffer;
// a short name of its own, so that a final name near the file system's limit
// still has a twin.
bool FormTemporaryName(const char* final_name, int attempt, OutputFile* output) {
  const std::size_t folder = FolderPartLength(final_name);
  const int tail_room = static_cast<int>(sizeof output->temporary_name - folder);
  if (tail_room <= 0) return false;
  std::memcpy(output->temporary_name, final_name, folder);
  const int written = std::snprintf(output->temporary_name + folder, std::size_t(tail_room),
                                    ".tesserine-%ld-%d.tmp", static_cast<long>(getpid()), attempt);
  return written > 0 && written < tail_room;
}

// The final name's folder, "." for a bare name, into `folder`.
bool FormFolderName(const char* final_name, char* folder, std::size_t room) {
  const std::size_t length = FolderPartLength(final_name);
  if (length == 0) return std::snprintf(folder, room, ".") == 1;
  if (length >= room) return false;
  std::memcpy(folder, final_name, length);
  folder[length] = '\0';
  return true;
}

bool IsFolder(const char* name) {
  struct stat facts;
  return stat(name, &facts) == 0 && S_ISDIR(facts.st_mode);
}

// A final name that exists but that the caller may not write is refused,
// as opening it for writing would be; the temporary file must not get round
// that by renaming over it.
bool IsWritableOrAbsent(const char* name) {
  return access(name, F_OK) != 0 || access(name, W_OK) == 0;
}

// The temporary file is created private (0600), so that no one else can
// open it under a wider mode while it is written; it gets its final mode at
// once. A file that the output replaces lends its owner and permission bits,
// as it would if it were overwritten in place; a private file stays private.
// The set-user-ID, set-group-ID and sticky bits are not carried over. A
// symbolic link is replaced, not followed: the file it points to lends
// nothing. A new file gets what the umask leaves of 0666, as any new file.
constexpr mode_t kPrivateMode = 0600;

void SetFinalPermissions(const char* final_name, int fd) {
  struct stat facts;
  if (lstat(final_name, &facts) == 0 && S_ISREG(facts.st_mode)) {
    if (fchown(fd, facts.st_uid, facts.st_gid) != 0) {
      // Not the owner: the new file stays the caller's, which is all it can be.
    }
    fchmod(fd, facts.st_mode & 0777);
    return;
  }
  const mode_t mask = umask(0);  // read without changing it: no threads here
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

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

// Names the complete nameless file beside the final name, under a
// temporary name that CommitOutput then renames into place. Returns 0 or
// an errno value.
int NameNamelessFile(OutputFile* output) {
  const int fd = fileno(output->stream);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    if (!FormTemporaryName(output->final_name, attempt, output)) break;
    if (LinkWatchedTemporary(fd, output->temporary_name) == 0) return 0;
    if (errno != EEXIST) {
      output->temporary_name[0] = '\0';
      return errno;
    }
  }
  output->temporary_name[0] = '\0';
  return ENAMETOOLONG;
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
  return Fail(Status::kOk);
}

Failure ReadExactly(std::FILE* stream, void* buffer, std::size_t size) {
  if (size == 0) return Fail(Status::kOk);
  errno = 0;
  const std::size_t got = std::fread(buffer, 1, size, stream);
  if (got == size) return Fail(Status::kOk);
  // A stream at its end reports no errno: the file is shorter than it was.
  const int error = std::ferror(stream) ? errno : 0;
  return Fail(Status::kReadFailed, static_cast<std::int64_t>(got), static_cast<std::int64_t>(size),
              error);
}

Failure CreateOutputBeside(const char* final_name, OutputFile* output) {
  output->final_name = final_name;
  output->nameless = false;
  if (IsFolder(final_name)) return Fail(Status::kCannotOpenOutput, 0, 0, EISDIR);
  if (!IsWritableOrAbsent(final_name)) return Fail(Status::kCannotOpenOutput, 0, 0, EACCES);
  InstallCleanUpHandlers();
  const int nameless = OpenNamelessBeside(final_name);
  if (nameless >= 0) {
    SetFinalPermissions(final_name, nameless);
    output->stream = fdopen(nameless, "wb");
    if (output->stream != nullptr) {
      output->nameless = true;
      return Fail(Status::kOk);
    }
    const int error = errno;
    close(nameless);
    return Fail(Status::kCannotOpenOutput, 0, 0, error);
  }
  int error = ENAMETOOLONG;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    if (!FormTemporaryName(final_name, attempt, output)) break;
    const int fd = CreateWatchedTemporary(output->temporary_name);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    SetFinalPermissions(final_name, fd);
    output->stream = fdopen(fd, "wb");
    if (output->stream != nullptr) return Fail(Status::kOk);
    error = errno;
    close(fd);
    RemoveTemporary(output);
    return Fail(Status::kCannotOpenOutput, 0, 0, error);
  }
  output->temporary_name[0] = '\0';  // nothing of ours is on disk
  return Fail(Status::kCannotOpenOutput, 0, 0, error);
}

Failure WriteToStream(std::FILE* stream, const void* data, std::size_t size) {
  if (size == 0) return Fail(Status::kOk);
  errno = 0;
  if (std::fwrite(data, 1, size, stream) == size) return Fail(Status::kOk);
  return Fail(Status::kWriteFailed, 0, 0, errno);
}

Failure FlushAndClose(std::FILE* stream) {
  int error = 0;
  if (std::fflush(stream) != 0) error = errno != 0 ? errno : EIO;
  if (std::fclose(stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error != 0 ? Fail(Status::kWriteFailed, 0, 0, error) : Fail(Status::kOk);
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
  const int close_error = FlushAndClose(output->stream).error;
  if (error == 0) error = close_error;
  output->stream = nullptr;
  if (error == 0 && std::rename(output->temporary_name, output->final_name) != 0) error = errno;
  if (error != 0) {
    output->nameless = false;
    RemoveTemporary(output);
    return Fail(Status::kWriteFailed, 0, 0, error);
  }
  output->temporary_name[0] = '\0';  // it is the final file now
  output->nameless = false;
  ForgetTemporary();
  return Fail(Status::kOk);
}

void DiscardOutput(OutputFile* output) {
  if (output->stream != nullptr) std::fclose(output->stream);
  output->stream = nullptr;
  output->nameless = false;
  RemoveTemporary(output);
}

}  // namespace tesserine
