#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/permissions.h"

namespace tesserine {
namespace {

constexpr mode_t kOthersBits = 0077;

// O_NOFOLLOW: a link under the name is refused, not written through.
// O_NONBLOCK: opening a FIFO or a device returns at once; it is then
// refused. O_NOCTTY: a terminal planted there can't become ours.
constexpr int kOpenExisting = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int kCreateNew = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

Failure Unsafe(UnsafeFile why) { return Fail(Status::kUnsafePoolFile, static_cast<std::int64_t>(why)); }

// The name changed between two steps: the caller looks at it afresh.
Failure NameChanged() { return Unsafe(UnsafeFile::kRenamedAway); }

Failure FailedWith(int error) { return Fail(Status::kCannotCreatePoolFile, 0, 0, error); }

// The working folder refused the creation or the replacement of the file.
Failure FolderRefused(int error) {
  return Refused(Status::kCannotCreatePoolFile, OpenRefusal::kFolderNotWritable, error);
}

// The reason a file of these facts can't be the program's private file, if any.
Failure CheckFacts(const struct stat& facts) {
  if (S_ISLNK(facts.st_mode)) return Unsafe(UnsafeFile::kSymbolicLink);
  if (S_ISDIR(facts.st_mode)) return Unsafe(UnsafeFile::kFolder);
  if (S_ISFIFO(facts.st_mode)) return Unsafe(UnsafeFile::kFifo);
  if (S_ISSOCK(facts.st_mode)) return Unsafe(UnsafeFile::kSocket);
  if (!S_ISREG(facts.st_mode)) return Unsafe(UnsafeFile::kDevice);
  if (facts.st_uid != geteuid()) return Unsafe(UnsafeFile::kOtherOwner);
  if (facts.st_nlink != 1) return Unsafe(UnsafeFile::kHardLinks);
  return Ok();
}

// Anyone but the owner may open a file of this mode.
bool OthersMayOpen(const struct stat& facts) { return (facts.st_mode & kOthersBits) != 0; }

// Why `name` could not be opened: what lies there when that explains it,
// else the plain error.
Failure ExplainOpenFailure(const char* name, int error) {
  struct stat facts;
  if (lstat(name, &facts) == 0) {
    const Failure unsafe = CheckFacts(facts);
    if (!Succeeded(unsafe)) return unsafe;
  }
  return FailedWith(error);
}

// A new private file under `name`: mode 0600 whatever the umask.
Failure CreatePrivate(const char* name, int* fd) {
  const int created = open(name, kCreateNew, kPrivateMode);
  if (created < 0) return errno == EEXIST ? NameChanged() : ExplainOpenFailure(name, errno);
  if (fchmod(created, kPrivateMode) != 0) {  // the umask may have taken the owner's bits
    const int error = errno;
    unlink(name);
    close(created);
    return FailedWith(error);
  }
  *fd = created;
  return Ok();
}

// Removes our file `fd` from under `name` and makes a new private file
// there, so that nobody who held the old one open shares the new one.
Failure ReplaceWithFreshFile(int old_fd, const char* name, int* fd) {
  const bool still_named = IsNamedBy(old_fd, name);
  close(old_fd);
  if (!still_named) return NameChanged();
  if (unlink(name) != 0) return errno == ENOENT ? NameChanged() : FailedWith(errno);
  return CreatePrivate(name, fd);
}

bool ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

Failure CheckPrivateFileUsable(const char* name) {
  struct stat facts;
  if (lstat(name, &facts) != 0) return MayCreateBeside(name) ? Ok() : FolderRefused(errno);
  const Failure checked = CheckFacts(facts);
  if (!Succeeded(checked)) return checked;
  if (access(name, R_OK | W_OK) != 0) return FailedWith(errno);
  // Replacing it takes the right to remove it.
  if (OthersMayOpen(facts) && !MayCreateBeside(name)) return FolderRefused(errno);
  return Ok();
}

Failure OpenPrivateFile(const char* name, int* fd) {
  *fd = -1;
  const int opened = open(name, kOpenExisting);
  if (opened < 0) return errno == ENOENT ? CreatePrivate(name, fd) : ExplainOpenFailure(name, errno);
  struct stat facts;
  Failure checked = fstat(opened, &facts) == 0 ? CheckFacts(facts) : FailedWith(errno);
  if (!Succeeded(checked)) {
    close(opened);
    return checked;
  }
  if (OthersMayOpen(facts)) return ReplaceWithFreshFile(opened, name, fd);
  if (!ClearNonBlocking(opened)) {
    checked = FailedWith(errno);
    close(opened);
    return checked;
  }
  *fd = opened;
  return Ok();
}

bool IsStillPrivateFile(int fd, const char* name) {
  struct stat facts;
  return IsNamedBy(fd, name) && fstat(fd, &facts) == 0 && Succeeded(CheckFacts(facts)) &&
         !OthersMayOpen(facts);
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
