// An output written to a temporary file beside its final name and renamed
// into place when complete, so that a refused, failed or interrupted run
// never leaves a partial file there, nor touches a file already there.
//
// Where the system offers it, the temporary file has no name until it is
// complete (Linux's O_TMPFILE): a run killed even with SIGKILL then leaves
// nothing behind, unless the kill falls in the few system calls between
// naming the complete file ".tesserine-<random>.tmp" and renaming it.
// Elsewhere it has that name from its creation, and is removed on failure
// and on the signals a run can catch (signal_cleanup.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

#include "base/failure.h"
#include "platform/permissions.h"
#include "platform/signal_cleanup.h"

namespace tesserine {

struct OutputFile {
  std::FILE* stream = nullptr;
  bool nameless = false;                     // no name on disk until CommitOutput
  char temporary_name[kWatchedNameSize] = {};  // the name it has on disk, if any
  const char* final_name = nullptr;          // not owned
  uid_t owner_once_in_place = static_cast<uid_t>(-1);  // see GiveOutputPermissions
};

// How the temporary file starts: with no name where the system offers it
// (what the program does), or named from its creation, as on other systems.
enum class TemporaryFile { kNamelessWhereOffered, kNamedFromTheStart };

// Creates the temporary file in the final name's directory, with the
// permissions that GiveOutputPermissions gives it for `input`, once
// CheckOutputReplaceable has passed. Fails with what that check fails with,
// kCannotOpenOutput when the file can't be created, or
// kTemporaryNamesTaken; every failure names `final_name`.
Failure CreateOutputBeside(const char* final_name, const InputAccess& input, OutputFile* output,
                           TemporaryFile kind = TemporaryFile::kNamelessWhereOffered);

// Writes all `size` bytes or fails with kWriteFailed.
Failure WriteAll(OutputFile* output, const void* data, std::size_t size);

// Flushes and closes the temporary file and renames it to the final name.
// On failure the temporary file is removed.
Failure CommitOutput(OutputFile* output);

// Closes and removes the temporary file, if any; the final name is untouched.
void DiscardOutput(OutputFile* output);

}  // namespace tesserine
