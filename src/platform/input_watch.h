// Proof that an input did not change while a run read it, or the news that
// it may have: what a restore checks before its output takes its name.
//
// The watch begins on the open descriptor before a byte of the file is
// read. Where the system grants it, the run holds a read lease on the file
// (fcntl F_SETLEASE, F_RDLCK): the kernel grants one only while nobody has
// the file open for writing, and breaks it, with a signal to the run,
// before anyone opens the file for writing or truncates it later. The run
// lets the lease go at once on that signal, so that the writer waits for
// nothing, and the restore is refused.
//
// Where the run may hold a lease but the kernel refuses one, somebody has
// the file open for writing: the caller refuses it (written_elsewhere).
// Where no lease can be had (the file is another user's and the run is not
// root, or its file system has no leases), the caller reads its own copy of
// the file and compares that copy with the file once more at the end
// (InputStillHolds): a write that goes on while the restore reads or
// rebuilds shows up as a difference.
//
// The writer waits only while the run is stopped (Ctrl-Z, a debugger): the
// handler can't run then, and the kernel breaks the lease itself after its
// lease-break time; the run is refused all the same.
//
// What neither can see: a write that does not go through this kernel's
// view of the file (another machine on a network file system, the server
// of a FUSE, 9p or virtiofs file system, a lower layer of an overlay), of
// which a lease hears nothing; and, without a lease, an owner who tears the
// file on purpose: a rewrite that began before the run opened the file and
// makes no progress until the restore has ended, or stores through a
// shared mapping (which move no time) made to land before the first read
// of their bytes and after the second. The same owner could as well have
// written the torn bytes at once.
//
// One watch at a time: the lease's signal has one handler for the process.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "base/failure.h"

namespace tesserine {

struct InputWatch {
  int fd = -1;
  struct stat opened = {};  // the file as the watch began
  bool leased = false;      // a read lease is held; any later writer breaks it
  // The run may hold a lease, but the kernel refused it because somebody has
  // the file open for writing (or mapped shared and writable) right now:
  // such a writer's stores need not move the file's times, and could tear a
  // copy that both reads agree on, so the caller refuses the file.
  bool written_elsewhere = false;
};

// Begins to watch the open regular file `fd`: takes the lease where it is
// granted, then the file's facts. Fails with kCannotMeasureInput and the
// errno where the facts can't be taken.
Failure WatchInput(int fd, InputWatch* watch);

// Whether the watched file is still as the watch began: the lease, where
// one was taken, still held and never broken, and the same device, inode,
// length, change time and modification time.
bool InputStillAsOpened(const InputWatch& watch);

// Whether the file's bytes now, from its start, are `head` (`head_length`
// bytes) followed by `rest` (`rest_length` bytes), and nothing after them:
// the check of a copy that no lease vouches for.
bool InputStillHolds(const InputWatch& watch, const unsigned char* head, std::size_t head_length,
                     const unsigned char* rest, std::size_t rest_length);

// Lets the lease go and restores the signal's handling; the watch is empty
// afterwards. A watch never begun is left alone.
void EndInputWatch(InputWatch* watch);

}  // namespace tesserine
