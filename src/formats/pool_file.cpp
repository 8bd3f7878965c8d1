#include "formats/pool_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "formats/checked_io.h"
#include "platform/permissions.h"
#include "platform/private_file.h"

namespace tesserine {
namespace {

constexpr int kDigitPlaces = 20;  // enough for any 64-bit value in radix 10

// A try that finds the name given to another file meanwhile starts over; a
// name that keeps changing is a neighbour at work, and the run stops.
constexpr int kOpenTries = 8;

bool NameChanged(const Failure& failure) {
  return failure.status == Status::kUnsafePoolFile &&
         failure.found == static_cast<std::int64_t>(UnsafeFile::kRenamedAway);
}
constexpr char kPoolFileTemplate[] = "BB---.txt";
static_assert(sizeof kPoolFileTemplate == kPoolFileNameSize);

char DigitCharacter(unsigned digit) {
  return static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
}

// Writes the plain digits of `value` from buffer[0], most significant
// first, with a zero byte after them; returns how many there are.
std::size_t WritePlainDigits(std::uint64_t value, char* buffer, unsigned radix) {
  std::size_t count = 0;
  do {
    buffer[count++] = DigitCharacter(static_cast<unsigned>(value % radix));
    value /= radix;
  } while (value != 0);
  buffer[count] = '\0';
  std::reverse(buffer, buffer + count);
  return count;
}

}  // namespace

char* RenderGroupedDecimal(std::uint64_t value, char* buffer, unsigned radix) {
  if (radix < 10 || radix > 36) radix = 10;  // see the header
  const std::size_t digits = WritePlainDigits(value, buffer, radix);
  // Fill from the right end, reading the digits backwards in the same
  // buffer: the write position never falls behind the read position, so no
  // digit is overwritten before it is read.
  auto read = static_cast<std::ptrdiff_t>(digits) - 1;
  std::ptrdiff_t write = kGroupedDecimalLength - 1;
  buffer[kGroupedDecimalLength] = '\0';
  for (int place = 1; place <= kDigitPlaces; ++place) {
    buffer[write--] = read >= 0 ? buffer[read--] : '0';
    if (place % 3 == 0 && write >= 0) buffer[write--] = ',';
  }
  return buffer;
}

void FormPoolFileName(std::int32_t order, char name[kPoolFileNameSize]) {
  char rendering[kGroupedDecimalLength + 1];
  RenderGroupedDecimal(static_cast<std::uint64_t>(order), rendering, 10);
  std::copy(kPoolFileTemplate, kPoolFileTemplate + kPoolFileNameSize, name);
  std::copy(rendering + 23, rendering + 26, name + 2);  // the three lowest digits
}

bool IsSameFile(std::FILE* stream, const char* name) {
  struct stat open_file, named_file;
  if (fstat(fileno(stream), &open_file) != 0 || stat(name, &named_file) != 0) return false;
  return open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

Failure AcquirePoolFile(const char* name, std::FILE** stream) {
  *stream = nullptr;
  bool announced = false;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    int fd = -1;
    const Failure opened = OpenPrivateFile(name, &fd);
    if (NameChanged(opened)) continue;
    if (!Succeeded(opened)) return opened;
    if (TryLockFile(fd) == LockOutcome::kBusy) {
      if (!announced)
        std::printf("Tesserine: waiting for another compression in this folder to finish with"
                    " %s ...\n", name);
      announced = true;
      std::fflush(stdout);
      // Another run holds the lock: going on without it would write into
      // the very file that run is about to read back.
      const int error = WaitForLock(fd);
      if (error != 0) {
        close(fd);
        return Fail(Status::kCannotCreatePoolFile, 0, 0, error);
      }
    }
    // While this run waited, the name may have been given to a new file.
    if (!IsStillPrivateFile(fd, name)) {
      close(fd);
      continue;
    }
    // Root may reuse a private file that its owner may not write (0400).
    if (fchmod(fd, kPrivateMode) != 0 || ftruncate(fd, 0) != 0 ||
        (*stream = fdopen(fd, "w+b")) == nullptr) {
      const int error = errno;
      close(fd);
      return Fail(Status::kCannotCreatePoolFile, 0, 0, error);
    }
    return Succeed();
  }
  return Fail(Status::kUnsafePoolFile, static_cast<std::int64_t>(UnsafeFile::kRenamedAway));
}

Failure WritePoolBlock(std::FILE* stream, const unsigned char* block, std::size_t order) {
  return WriteToStream(stream, block, order);
}

Failure FinishPoolWrite(std::FILE* stream) {
  if (std::fflush(stream) == 0) return Succeed();
  return Fail(Status::kWriteFailed, 0, 0, errno != 0 ? errno : EIO);
}

Failure LoadPoolFile(std::FILE* stream, std::int64_t* length, unsigned char* buffer) {
  const Failure measured = MeasureStreamLength(stream, length);
  if (!Succeeded(measured)) return measured;
  if (*length > kReloadBufferSize) return Fail(Status::kPoolFileTooLarge, *length, kReloadBufferSize);
  return ReadExactly(stream, buffer, static_cast<std::size_t>(*length));
}

void ReleasePoolFile(std::FILE* stream) {
  if (stream != nullptr) std::fclose(stream);  // closing the descriptor drops its lock
}

}  // namespace tesserine
