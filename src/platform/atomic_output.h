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
//
// The final name's folder is opened once, before the checks, and every
// step after them (the temporary file, its naming, the rename, the removal)
// goes through that descriptor with names of one component: a folder on the
// path swapped for another, or for a link, in between changes nothing that
// the run writes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

#include "base/failure.h"
#include "platform/permissions.h"
#include "platform/signal_cleanup.h"
#include "platform/temporary_name.h"

namespace tesserine {

struct OutputFile {
  std::FILE* stream = nullptr;
  bool nameless = false;                        // no name on disk until CommitOutput
  char temporary_name[kTemporaryNameRoom] = {};  // its name in `folder`, if any
  const char* final_name = nullptr;  // not owned; as given, for the messages
  const char* leaf = nullptr;        // the final name's last component, in final_name
  int folder = -1;                   // the final name's folder, opened once
  uid_t owner_once_in_place = static_cast<uid_t>(-1);  // see GiveOutputPermissions
};

// How the temporary file starts: with no name where the system offers it
// (what the program does), or named from its creation, as on other systems.
enum class TemporaryFile { kNamelessWhereOffered, kNamedFromTheStart };

// Opens the final name's folder and checks, before any work, that the
// output can be created there and take the name: kWriteFailed with
// ENAMETOOLONG for a path or a name too long for the system, or what
// CheckOutputReplaceable fails with (kCannotOpenOutput also for a folder
// that can't be opened). Every failure names `final_name`.
Failure PrepareOutput(const char* final_name, OutputFile* output);

// PrepareOutput for a final name whose folder the caller holds open as
// `folder` (the folder of the input that was read): only the last component
// of `final_name` is used, in that folder, whatever its path leads to now.
Failure PrepareOutputIn(int folder, const char* final_name, OutputFile* output);

// Creates the temporary file in the prepared folder, with the permissions
// that GiveOutputPermissions gives it for `input`, the check of the final
// name made again. Fails as PrepareOutput, with kCannotOpenOutput when the
// file can't be created, or with kTemporaryNamesTaken.
Failure CreatePreparedOutput(const InputAccess& input, OutputFile* output,
                             TemporaryFile kind = TemporaryFile::kNamelessWhereOffered);

// PrepareOutput, then CreatePreparedOutput.
Failure CreateOutputBeside(const char* final_name, const InputAccess& input, OutputFile* output,
                           TemporaryFile kind = TemporaryFile::kNamelessWhereOffered);

// Writes all `size` bytes or fails with kWriteFailed.
Failure WriteAll(OutputFile* output, const void* data, std::size_t size);

// Flushes and closes the temporary file and renames it to the final name.
// On failure the temporary file is removed.
Failure CommitOutput(OutputFile* output);

// Closes and removes the temporary file, if any, and closes the folder; the
// final name is untouched.
void DiscardOutput(OutputFile* output);

}  // namespace tesserine
