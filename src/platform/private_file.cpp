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

constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kOthersBits = 0077;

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

// Makes a new private file and renames it over `name`, so that nobody who
// held the old one open shares the new one. -1 with errno on failure.
int ReplaceWithFreshFile(const char* name) {
  char temporary[4096];
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    if (!FormTemporaryName(name, temporary, sizeof temporary)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = open(temporary, kCreateNew, kPrivateMode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    if (fchmod(fd, kPrivateMode) != 0 || std::rename(temporary, name) != 0) {
      const int error = errno;
      unlink(temporary);
      close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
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
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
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
      close(opened);
      opened = ReplaceWithFreshFile(name);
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
  struct stat open_file, named;
  if (fstat(fd, &open_file) != 0 || lstat(name, &named) != 0) return false;
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino &&
         Succeeded(CheckFacts(open_file)) && (open_file.st_mode & kOthersBits) == 0;
}

LockOutcome TryLockFile(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::kLocked;
  return errno == EWOULDBLOCK ? LockOutcome::kBusy : LockOutcome::kUnsupported;
}

bool WaitForLock(int fd) {
  int locked;
  do locked = flock(fd, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  return locked == 0;
}

}  // namespace tesserine
