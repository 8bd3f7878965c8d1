// The one temporary file that a run interrupted by a signal must not leave
// behind: created or named here, with the signals held off, so that the
// handler always knows its name.
#pragma once

#include <cstddef>

#include "platform/temporary_name.h"

namespace tesserine {

// The longest temporary name the handler can keep, its zero byte included:
// a temporary name is one short component in its folder.
inline constexpr std::size_t kWatchedNameSize = kTemporaryNameRoom;

// Creates `name` in the open `folder` exclusively (never an existing file
// or link), private
// (kPrivateMode), and records it for removal should SIGINT, SIGTERM, SIGHUP,
// SIGPIPE, SIGXFSZ or SIGBUS end the run. Returns the descriptor, or -1
// with errno.
int CreateWatchedTemporary(int folder, const char* name);

// Gives the nameless open file `fd` the name `name` in the open `folder`
// (through /proc) and records it as above. Returns 0, or -1 with errno.
int LinkWatchedTemporary(int fd, int folder, const char* name);

// The recorded file was renamed into place or removed: the handler leaves
// it alone from now on.
void ForgetWatchedTemporary();

// Installs the handlers, once, for each of those signals that the caller
// does not ignore (one ignored by nohup, a background job or a test stays
// ignored). SIGBUS tells a cut input only at a mapped input's addresses
// (WatchMappedInput).
void InstallCleanUpHandlers();

// The input is mapped at `start`, `length` bytes: a SIGBUS at one of those
// addresses (the file cut short under the run) removes the temporary file,
// prints a line and ends the run with status 1. Any other SIGBUS removes
// it too and takes its default action. Installs the SIGBUS handler where
// InstallCleanUpHandlers has not yet.
void WatchMappedInput(const void* start, std::size_t length);

// The mapped input's name, for the reason line after a cut input's
// message; the caller's, and it outlives the mapping.
void NameMappedInput(const char* name);

// The input is no longer mapped.
void ForgetMappedInput();

// Whether a progress line now stands on standard error, a terminal: a
// handler that ends the run erases it first, so that neither its own line
// nor the shell's prompt lands after it.
void NoteProgressLineShown(bool shown);

// Erases the progress line that NoteProgressLineShown noted, if this
// process is in the foreground of the terminal; async-signal-safe, for
// the handlers of other signals too. The line stays noted as shown.
void EraseProgressLine();

}  // namespace tesserine
