// The pool file held for one compression: opened private to this user,
// emptied, written by the census, read back by the encoder through the same
// descriptor, and locked the whole time, so that other compressions in the
// folder wait instead of writing into it. The pool is never read back by
// name, so nobody can swap the file in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/failure.h"

namespace tesserine {

// True when the open `stream` and the file `name` are one file (same device
// and inode), however the two were named or linked.
bool IsSameFile(std::FILE* stream, const char* name);

// Called once when another run holds the lock and this one starts to wait.
using LockWaitNotice = void (*)(const char* name);

// Opens `name` for the census (see OpenPrivateFile for what is refused and
// what replaced), waits for its advisory lock (flock), announcing the wait
// through `notice`, and empties it; the lock is held until ReleasePoolFile.
// Where the file system has no locks the run goes on without one. Every
// failure names `name`.
Failure AcquirePoolFile(const char* name, LockWaitNotice notice, std::FILE** stream);

// Reads the pool file back from its start, whole, into `buffer` of
// `capacity` bytes, and its length into `length`. Fails with
// kCannotMeasureInput, kPoolFileTooLarge past the buffer, kPoolFileCutShort
// when it ends before its measured length, or kReadFailed.
Failure LoadPoolFile(std::FILE* stream, unsigned char* buffer, std::size_t capacity,
                     std::size_t* length);

// Closes the pool file, which drops its lock; nullptr is ignored.
void ReleasePoolFile(std::FILE* stream);

}  // namespace tesserine
