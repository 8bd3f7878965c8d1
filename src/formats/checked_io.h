// File helpers that every path uses: whole reads that report short counts,
// and an output file that appears under its name only once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/status.h"
#include "platform/permissions.h"

namespace tesserine {

// The stream's length by seeking to its end; leaves it at its start.
Failure MeasureStreamLength(std::FILE* stream, std::int64_t* length);

// Reads exactly `size` bytes or fails with kReadFailed.
Failure ReadExactly(std::FILE* stream, void* buffer, std::size_t size);

// Writes all `size` bytes to `stream` or fails with kWriteFailed.
Failure WriteToStream(std::FILE* stream, const void* data, std::size_t size);

// Flushes and closes `stream`; a failure of either is kWriteFailed. The
// stream is closed in any case.
Failure FlushAndClose(std::FILE* stream);

// An output written to a temporary file beside its final name and renamed
// into place when complete, so that a refused, failed or interrupted run
// never leaves a partial file there, nor touches a file already there.
// Where the system offers it, the temporary file has no name until it is
// complete (Linux's O_TMPFILE): a run killed even with SIGKILL then leaves
// nothing behind, unless the kill falls in the few system calls between
// naming the complete file ".tesserine-<random>.tmp" and renaming it.
// Elsewhere it has that name from its creation, and is removed on failure
// and on the signals a run can catch.
struct OutputFile {
  std::FILE* stream = nullptr;
  bool nameless = false;             // no name on disk until CommitOutput
  char temporary_name[4096] = {};    // the name it has on disk, if any
  const char* final_name = nullptr;  // not owned
  uid_t owner_once_in_place = static_cast<uid_t>(-1);  // see GiveOutputPermissions
};

// Whether outputs may start with no name (the default, where the system
// offers it). The tests turn it off to try the named temporary file that
// other systems get.
void AllowNamelessOutputs(bool allow);

// Creates the temporary file in the final name's directory, with the
// permissions that GiveOutputPermissions gives it for `input`, once
// CheckOutputReplaceable has passed. Fails with what that check fails with,
// kCannotOpenOutput when the file can't be created, or
// kTemporaryNamesTaken.
Failure CreateOutputBeside(const char* final_name, const InputAccess& input, OutputFile* output);

// Writes all `size` bytes or fails with kWriteFailed.
Failure WriteAll(OutputFile* output, const void* data, std::size_t size);

// Flushes and closes the temporary file and renames it to the final name.
// On failure the temporary file is removed.
Failure CommitOutput(OutputFile* output);

// Closes and removes the temporary file, if any; the final name is untouched.
void DiscardOutput(OutputFile* output);

}  // namespace tesserine
