#include "platform/pool_file_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/permissions.h"
#include "platform/private_file.h"
#include "platform/stream_io.h"

namespace tesserine {
namespace {

// A try that finds the name given to another file meanwhile starts over; a
// name that keeps changing is a neighbour at work, and the run stops.
constexpr int kOpenTries = 8;

bool IsRenamedAway(const Failure& failure) {
  return failure.status == Status::kUnsafePoolFile &&
         failure.found == static_cast<std::int64_t>(UnsafeFile::kRenamedAway);
}

// One try: the open descriptor, locked and still named `name`, in `*fd`;
// -1 there when the name changed and the caller should try again.
Failure OpenAndLock(const char* name, LockWaitNotice notice, bool* announced, int* fd) {
  const Failure opened = OpenPrivateFile(name, fd);
  if (IsRenamedAway(opened)) {
    *fd = -1;
    return Ok();
  }
  if (!Succeeded(opened)) return opened;
  if (TryLockFile(*fd) == LockOutcome::kBusy) {
    if (!*announced) notice(name);
    *announced = true;
    // Another run holds the lock: going on without it would write into
    // the very file that run is about to read back.
    const int error = WaitForLock(*fd);
    if (error != 0) {
      close(*fd);
      return Fail(Status::kCannotCreatePoolFile, 0, 0, error);
    }
  }
  // While this run waited, the name may have been given to a new file.
  if (!IsStillPrivateFile(*fd, name)) {
    close(*fd);
    *fd = -1;
  }
  return Ok();
}

// Makes the locked file private and empty, and a stream over it.
Failure EmptyIntoStream(int fd, std::FILE** stream) {
  // Root may reuse a private file that its owner may not write (0400).
  if (fchmod(fd, kPrivateMode) != 0 || ftruncate(fd, 0) != 0 ||
      (*stream = fdopen(fd, "w+b")) == nullptr) {
    const int error = errno;
    close(fd);
    return Fail(Status::kCannotCreatePoolFile, 0, 0, error);
  }
  return Ok();
}

Failure AcquireUnnamed(const char* name, LockWaitNotice notice, std::FILE** stream) {
  *stream = nullptr;
  bool announced = false;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    int fd = -1;
    const Failure opened = OpenAndLock(name, notice, &announced, &fd);
    if (!Succeeded(opened)) return opened;
    if (fd >= 0) return EmptyIntoStream(fd, stream);
  }
  return Fail(Status::kUnsafePoolFile, static_cast<std::int64_t>(UnsafeFile::kRenamedAway));
}

}  // namespace

bool IsSameFile(std::FILE* stream, const char* name) {
  struct stat open_file, named_file;
  if (fstat(fileno(stream), &open_file) != 0 || stat(name, &named_file) != 0) return false;
  return open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

Failure AcquirePoolFile(const char* name, LockWaitNotice notice, std::FILE** stream) {
  return About(AcquireUnnamed(name, notice, stream), name);
}

Failure LoadPoolFile(std::FILE* stream, unsigned char* buffer, std::size_t capacity,
                     std::size_t* length) {
  std::int64_t measured = 0;
  const Failure measure = MeasureStreamLength(stream, &measured);
  if (!Succeeded(measure)) return measure;
  // The file's offset, not negative, as a length.
  if (static_cast<std::uint64_t>(measured) > capacity)
    return Fail(Status::kPoolFileTooLarge, measured, capacity);
  *length = static_cast<std::size_t>(measured);
  const Failure read = ReadExactly(stream, buffer, *length);
  // A pool file that ends before its measured length was cut under us.
  if (read.status == Status::kReadFailed && read.error == 0)
    return Fail(Status::kPoolFileCutShort, read.found, read.limit);
  return read;
}

void ReleasePoolFile(std::FILE* stream) {
  if (stream != nullptr) std::fclose(stream);  // closing the descriptor drops its lock
}

}  // namespace tesserine
