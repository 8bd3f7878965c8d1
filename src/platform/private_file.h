// A file that the program keeps under a fixed name in the working folder
// from run to run (the pool file), made safe for folders that other users
// may write, such as /tmp.
#pragma once

#include "base/failure.h"

namespace tesserine {

// Opens `name` (a name in the working folder) for reading and writing as a
// file that only this user can open. Nothing is followed, nothing can make
// the open wait, and nothing is written:
// - a symbolic link, folder, FIFO, socket or device under the name, a file
//   with more than one link, or another user's file (root included) is
//   refused with kUnsafePoolFile and the reason in `found` (UnsafeFile);
// - an absent file is created, mode 0600 whatever the umask;
// - a file of this user that anyone else may open is replaced by a fresh
//   private one, since someone may hold the old one open;
// - a name that changed between two steps gives kUnsafePoolFile with
//   UnsafeFile::kRenamedAway: the caller may look at it afresh;
// - any other failure is kCannotCreatePoolFile with its errno.
Failure OpenPrivateFile(const char* name, int* fd);

// The refusals and failures of OpenPrivateFile that can be seen without
// opening anything (a file that may not be read and written, a folder that
// may not be written where a file is to be created or replaced): for a
// check before long work, since OpenPrivateFile itself comes only after it.
Failure CheckPrivateFileUsable(const char* name);

// True when `fd` is still the file that `name` names, still private and
// still this user's with one link: what a run checks once it has waited
// for the lock, since the name may have changed meanwhile.
bool IsStillPrivateFile(int fd, const char* name);

enum class LockOutcome {
  kLocked,       // the lock is ours until the descriptor is closed
  kBusy,         // another descriptor holds it
  kUnsupported,  // the file system has no locks: go on without one
};

// Tries to take the exclusive advisory lock (flock) of `fd` at once.
LockOutcome TryLockFile(int fd);

// Waits for the exclusive lock of `fd`; returns 0, or the errno of a wait
// that failed.
int WaitForLock(int fd);

}  // namespace tesserine
