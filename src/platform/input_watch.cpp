#include "platform/input_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tesserine {
namespace {

// The signal the kernel sends when the lease is to be broken: SIGIO, the
// default, whose own default action would end the run.
constexpr int kLeaseSignal = SIGIO;

// The bytes compared a read at a time, on the stack.
constexpr std::size_t kCompareChunk = std::size_t{64} << 10;

// The leased descriptor and whether its lease was broken, for the handler.
volatile sig_atomic_t leased_fd = -1;
volatile sig_atomic_t lease_broken = 0;
struct sigaction previous_action;  // the signal's handling before the watch
sigset_t previous_mask;            // and the mask

// The lease is being broken: a writer waits in open() or truncate() for it.
// Noted, and let go at once so that the writer goes on; a stray SIGIO while
// the lease stands changes nothing.
extern "C" void OnLeaseSignal(int) {
  const int saved = errno;
  const int fd = leased_fd;
  if (fd >= 0 && fcntl(fd, F_GETLEASE) != F_RDLCK) {
    lease_broken = 1;
    fcntl(fd, F_SETLEASE, F_UNLCK);
  }
  errno = saved;
}

sigset_t LeaseSignalOnly() {
  sigset_t signal_set;
  sigemptyset(&signal_set);
  sigaddset(&signal_set, kLeaseSignal);
  return signal_set;
}

// The signal's handling as before the watch, and blocked again if it was.
void RestoreSignal() {
  sigaction(kLeaseSignal, &previous_action, nullptr);
  if (sigismember(&previous_mask, kLeaseSignal) == 1) {
    const sigset_t signal_set = LeaseSignalOnly();
    pthread_sigmask(SIG_BLOCK, &signal_set, nullptr);
  }
}

// Takes the lease on `fd` with the handler in place before it, so that a
// break that comes at once is heard; false, the handler as it was, where
// the lease is refused, with the refusal's errno.
bool TakeReadLease(int fd, int* refusal) {
  struct sigaction action = {};
  action.sa_handler = OnLeaseSignal;
  action.sa_flags = SA_RESTART;  // the run's reads and writes go on through it
  sigemptyset(&action.sa_mask);
  if (sigaction(kLeaseSignal, &action, &previous_action) != 0) return false;
  const sigset_t signal_set = LeaseSignalOnly();
  // A blocked break would never be heard.
  pthread_sigmask(SIG_UNBLOCK, &signal_set, &previous_mask);
  lease_broken = 0;
  leased_fd = fd;
  if (fcntl(fd, F_SETSIG, 0) == 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return true;
  *refusal = errno;
  leased_fd = -1;
  RestoreSignal();
  return false;
}

bool SameFacts(const struct stat& then, const struct stat& now) {
  return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
         now.st_ctim.tv_sec == then.st_ctim.tv_sec && now.st_ctim.tv_nsec == then.st_ctim.tv_nsec &&
         now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

// Whether the file holds `expected` at `offset`, read a chunk at a time.
bool FileHoldsAt(int fd, off_t offset, const unsigned char* expected, std::size_t length) {
  unsigned char chunk[kCompareChunk];
  while (length > 0) {
    const std::size_t want = length < sizeof chunk ? length : sizeof chunk;
    const ssize_t got = pread(fd, chunk, want, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || std::memcmp(chunk, expected, static_cast<std::size_t>(got)) != 0) return false;
    const auto read = static_cast<std::size_t>(got);
    expected += read;
    length -= read;
    offset += static_cast<off_t>(read);
  }
  return true;
}

// Whether the file ends at `offset`.
bool FileEndsAt(int fd, off_t offset) {
  unsigned char byte;
  ssize_t got;
  do got = pread(fd, &byte, 1, offset);
  while (got < 0 && errno == EINTR);
  return got == 0;
}

}  // namespace

Failure WatchInput(int fd, InputWatch* watch) {
  *watch = InputWatch{};
  watch->fd = fd;
  int refusal = 0;
  watch->leased = TakeReadLease(fd, &refusal);
  // EACCES: another user's file; EINVAL: no leases here; EAGAIN: a writer.
  watch->written_elsewhere = !watch->leased && refusal == EAGAIN;
  // The facts come after the lease: from then on nothing can change the
  // file unheard.
  if (fstat(fd, &watch->opened) == 0) return Ok();
  const int error = errno;
  EndInputWatch(watch);
  return Fail(Status::kCannotMeasureInput, 0, 0, error);
}

bool InputStillAsOpened(const InputWatch& watch) {
  if (watch.leased && (lease_broken != 0 || fcntl(watch.fd, F_GETLEASE) != F_RDLCK)) return false;
  struct stat now;
  return fstat(watch.fd, &now) == 0 && SameFacts(watch.opened, now);
}

bool InputStillHolds(const InputWatch& watch, const unsigned char* head, std::size_t head_length,
                     const unsigned char* rest, std::size_t rest_length) {
  const auto rest_offset = static_cast<off_t>(head_length);
  return FileHoldsAt(watch.fd, 0, head, head_length) &&
         FileHoldsAt(watch.fd, rest_offset, rest, rest_length) &&
         FileEndsAt(watch.fd, rest_offset + static_cast<off_t>(rest_length));
}

void EndInputWatch(InputWatch* watch) {
  if (watch->leased) {
    leased_fd = -1;
    fcntl(watch->fd, F_SETLEASE, F_UNLCK);
    RestoreSignal();
  }
  *watch = InputWatch{};
}

}  // namespace tesserine
