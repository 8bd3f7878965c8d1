// The three standard descriptors, kept open for the whole run.
#pragma once

#include <cstddef>

namespace tesserine {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later can take one of their numbers: a
// report printed to "standard output" would otherwise land in the restored
// text, the container or the pool file. Returns 0, or the errno of a
// closed one that could not be filled; the run must then open nothing.
int FillClosedStandardStreams();

// Whether standard error and standard output are one open file: the same
// device and inode, as with `>log 2>&1`, one pipe for both, or both on one
// terminal. False where either can't be looked at.
bool StandardErrorIsStandardOutput();

// Whether descriptor 2, standard error, is a terminal.
bool StandardErrorIsTerminal();

// The width of standard error's terminal in columns, or 0 where it is not
// known (not a terminal, or one that tells no size, as a new
// pseudo-terminal). Cheap enough to ask before each write, so that a
// terminal resized at any time is followed.
std::size_t StandardErrorColumns();

// Whether this process is in the foreground of standard error's terminal,
// so that what it writes there neither stops it (a background job under
// `stty tostop` gets SIGTTOU) nor lands on the work of the job in front.
// Async-signal-safe; a job can be moved by fg and bg at any time, so it is
// asked before each write.
bool InForegroundOfStandardError();

}  // namespace tesserine
