#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/permissions.h"
#include "platform/temporary_name.h"

namespace tesserine {
namespace {

constexpr mode_t kOthersBits = 0077;

// A name that keeps changing under the run is a neighbour at work, not a
// race to win.
constexpr int kOpenTries = 8;

// O_NOFOLLOW: a link under the name is refused, not written through.
// O_NONBLOCK: opening a FIFO or a device returns at once; it is then
// refused. O_NOCTTY: a terminal planted there can't become ours.
constexpr int kOpenExisting = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int kCreateNew = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

Failure Unsafe(UnsafeFile why) { return Fail(Status::kUnsafePoolFile, static_cast<std::int64_t>(why)); }

// The reason a file of these facts can't be the program's private file, if any.
Failure CheckFacts(const struct stat& facts) {
  if (S_ISLNK(facts.st_mode)) return Unsafe(UnsafeFile::kSymbolicLink);
  if (S_ISDIR(facts.st_mode)) return Unsafe(UnsafeFile::kFolder);
  if (S_ISFIFO(facts.st_mode)) return Unsafe(UnsafeFile::kFifo);
  if (S_ISSOCK(facts.st_mode)) return Unsafe(UnsafeFile::kSocket);
  if (!S_ISREG(facts.st_mode)) return Unsafe(UnsafeFile::kDevice);
  if (facts.st_uid != geteuid()) return Unsafe(UnsafeFile::kOtherOwner);
  if (facts.st_nlink != 1) return Unsafe(UnsafeFile::kHardLinks);
  return Succeed();
}

// Why `name` could not be opened: what lies there when that explains it,
// else the plain error.
Failure ExplainOpenFailure(const char* name, int error) {
  struct stat facts;
  if (lstat(name, &facts) == 0) {
    const Failure unsafe = CheckFacts(facts);
    if (!Succeeded(unsafe)) return unsafe;
  }
  return Fail(Status::kCannotCreatePoolFile, 0, 0, error);
}

// A new file under `name`, or -1 with errno (EEXIST when one came first).
int CreatePrivate(const char* name) {
  const int fd = open(name, kCreateNew, kPrivateMode);
  if (fd >= 0 && fchmod(fd, kPrivateMode) != 0) {  // the umask may have taken the owner's bits
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool IsNamedBy(int fd, const char* name) {
  struct stat open_file, named;
  return fstat(fd, &open_file) == 0 && lstat(name, &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Removes our file `fd` from under `name` and makes a new private file
// there, so that nobody who held the old one open shares the new one. -1
// with errno on failure; EEXIST when something else took the name first,
// which the caller then examines afresh.
int ReplaceWithFreshFile(int fd, const char* name) {
  const bool ours = IsNamedBy(fd, name);
  close(fd);
  if (!ours || unlink(name) != 0) {
    errno = EEXIST;
    return -1;
  }
  return CreatePrivate(name);
}

bool ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

Failure CheckPrivateFileUsable(const char* name) {
  struct stat facts;
  if (lstat(name, &facts) == 0) return CheckFacts(facts);
  char folder[4096];
  if (FormFolderName(name, folder, sizeof folder) && access(folder, W_OK | X_OK) != 0)
    return Fail(Status::kCannotCreatePoolFile, 0, 0, errno);
  return Succeed();
}

Failure OpenPrivateFile(const char* name, int* fd) {
  *fd = -1;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    int opened = open(name, kOpenExisting);
    if (opened < 0 && errno == ENOENT) {
      opened = CreatePrivate(name);
      if (opened < 0 && errno == EEXIST) continue;  // another run created it: use that one
      if (opened < 0) return ExplainOpenFailure(name, errno);
      *fd = opened;
      return Succeed();
    }
    if (opened < 0) return ExplainOpenFailure(name, errno);
    struct stat facts;
    Failure checked = fstat(opened, &facts) == 0 ? CheckFacts(facts)
                                                 : Fail(Status::kCannotCreatePoolFile, 0, 0, errno);
    if (Succeeded(checked) && (facts.st_mode & kOthersBits) != 0) {
      opened = ReplaceWithFreshFile(opened, name);
      if (opened < 0 && errno == EEXIST) continue;
      if (opened < 0) checked = Fail(Status::kCannotCreatePoolFile, 0, 0, errno);
    }
    if (Succeeded(checked) && !ClearNonBlocking(opened))
      checked = Fail(Status::kCannotCreatePoolFile, 0, 0, errno);
    if (!Succeeded(checked)) {
      if (opened >= 0) close(opened);
      return checked;
    }
    *fd = opened;
    return Succeed();
  }
  return Unsafe(UnsafeFile::kRenamedAway);
}

bool IsStillPrivateFile(int fd, const char* name) {
  struct stat facts;
  return IsNamedBy(fd, name) && fstat(fd, &facts) == 0 && Succeeded(CheckFacts(facts)) &&
         (facts.st_mode & kOthersBits) == 0;
}

LockOutcome TryLockFile(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::kLocked;
  return errno == EWOULDBLOCK ? LockOutcome::kBusy : LockOutcome::kUnsupported;
}

int WaitForLock(int fd) {
  int locked;
  do locked = flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  return locked == 0 ? 0 : errno;
}

}  // namespace tesserine
