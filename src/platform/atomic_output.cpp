#include "platform/atomic_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/stream_io.h"
#include "platform/temporary_name.h"

namespace tesserine {
namespace {

// Opens a file with no name in the output's folder; -1 where the system
// can't, and the caller then makes a named one (which reports any error).
int OpenNamelessIn(int folder) {
#if defined(O_TMPFILE)
  if (access("/proc/self/fd", X_OK) != 0) return -1;  // no way to name it later
  return openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateMode);
#else
  (void)folder;
  return -1;
#endif
}

// 0, or why no temporary name could be formed.
int FormOutputTemporaryName(OutputFile* output) {
  return FormTemporaryName(output->temporary_name, sizeof output->temporary_name);
}

// The longest name of one component the folder takes.
long LongestNameIn(int folder) {
  const long longest = fpathconf(folder, _PC_NAME_MAX);
  return longest > 0 ? longest : 255;
}

// Checks the final name's last component in its opened folder.
Failure CheckOutputLeaf(const OutputFile& output) {
  if (output.leaf[0] == '\0')
    return Refused(Status::kCannotOpenOutput, OpenRefusal::kFolder, EISDIR);
  const long longest = LongestNameIn(output.folder);
  const auto length = static_cast<long>(std::strlen(output.leaf));
  if (length > longest) return Fail(Status::kWriteFailed, length, longest, ENAMETOOLONG);
  return CheckOutputReplaceable(output.folder, output.leaf);
}

void NameOutput(const char* final_name, OutputFile* output) {
  output->final_name = final_name;
  output->leaf = final_name + FolderPartLength(final_name);
}

// The body of PrepareOutput, whose failures name no file yet.
Failure OpenOutputFolder(const char* final_name, OutputFile* output) {
  NameOutput(final_name, output);
  output->folder = OpenFolderOf(final_name);
  if (output->folder < 0) {
    const int error = errno;
    return Fail(error == ENAMETOOLONG ? Status::kWriteFailed : Status::kCannotOpenOutput, 0, 0,
                error);
  }
  return CheckOutputLeaf(*output);
}

// The body of PrepareOutputIn: the folder is the caller's, so the output
// keeps a descriptor of its own to it.
Failure TakeOutputFolder(int folder, const char* final_name, OutputFile* output) {
  NameOutput(final_name, output);
  output->folder = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (output->folder < 0) return Fail(Status::kCannotOpenOutput, 0, 0, errno);
  return CheckOutputLeaf(*output);
}

// Names the complete nameless file beside the final name, under a
// temporary name that CommitOutput then renames into place. Returns 0 or
// an errno value: EEXIST when every name tried was taken.
int NameNamelessFile(OutputFile* output) {
  const int fd = fileno(output->stream);
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryNameTries && error == EEXIST; ++attempt) {
    error = FormOutputTemporaryName(output);
    if (error != 0) break;
    if (LinkWatchedTemporary(fd, output->folder, output->temporary_name) == 0) return 0;
    error = errno;
  }
  output->temporary_name[0] = '\0';
  return error;
}

void RemoveTemporary(OutputFile* output) {
  if (output->temporary_name[0] != '\0') unlinkat(output->folder, output->temporary_name, 0);
  output->temporary_name[0] = '\0';
  ForgetWatchedTemporary();
}

// The body of CreatePreparedOutput, whose failures name no file yet.
Failure CreateTemporaryIn(const InputAccess& input, OutputFile* output, TemporaryFile kind) {
  output->nameless = false;
  // Again: the prepared check may lie a long sort back.
  const Failure replaceable = CheckOutputReplaceable(output->folder, output->leaf);
  if (!Succeeded(replaceable)) return replaceable;
  InstallCleanUpHandlers();
  const int nameless =
      kind == TemporaryFile::kNamelessWhereOffered ? OpenNamelessIn(output->folder) : -1;
  if (nameless >= 0) {
    output->owner_once_in_place =
        GiveOutputPermissions(nameless, output->folder, output->leaf, input);
    output->stream = fdopen(nameless, "wb");
    if (output->stream != nullptr) {
      output->nameless = true;
      return Ok();
    }
    const int error = errno;
    close(nameless);
    return Fail(Status::kCannotOpenOutput, 0, 0, error);
  }
  int error = 0;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    error = FormOutputTemporaryName(output);
    if (error != 0) break;
    const int fd = CreateWatchedTemporary(output->folder, output->temporary_name);
    error = errno;
    if (fd < 0 && error == EEXIST) continue;
    if (fd < 0) {
      output->temporary_name[0] = '\0';  // nothing of ours is on disk
      return Fail(Status::kCannotOpenOutput, 0, 0, error);
    }
    output->owner_once_in_place = GiveOutputPermissions(fd, output->folder, output->leaf, input);
    output->stream = fdopen(fd, "wb");
    if (output->stream != nullptr) return Ok();
    error = errno;
    close(fd);
    RemoveTemporary(output);
    return Fail(Status::kCannotOpenOutput, 0, 0, error);
  }
  output->temporary_name[0] = '\0';
  return error == EEXIST ? Fail(Status::kTemporaryNamesTaken, kTemporaryNameTries, 0, error)
                         : Fail(Status::kCannotOpenOutput, 0, 0, error);
}

}  // namespace

Failure PrepareOutput(const char* final_name, OutputFile* output) {
  return About(OpenOutputFolder(final_name, output), final_name);
}

Failure PrepareOutputIn(int folder, const char* final_name, OutputFile* output) {
  return About(TakeOutputFolder(folder, final_name, output), final_name);
}

Failure CreatePreparedOutput(const InputAccess& input, OutputFile* output, TemporaryFile kind) {
  return About(CreateTemporaryIn(input, output, kind), output->final_name);
}

Failure CreateOutputBeside(const char* final_name, const InputAccess& input, OutputFile* output,
                           TemporaryFile kind) {
  const Failure prepared = PrepareOutput(final_name, output);
  return Succeeded(prepared) ? CreatePreparedOutput(input, output, kind) : prepared;
}

Failure WriteAll(OutputFile* output, const void* data, std::size_t size) {
  return About(WriteToStream(output->stream, data, size), output->final_name);
}

Failure CommitOutput(OutputFile* output) {
  int error = 0;
  if (output->nameless) {
    // The data must be in the file before the file has a name.
    if (std::fflush(output->stream) != 0) error = errno != 0 ? errno : EIO;
    if (error == 0) error = NameNamelessFile(output);
  }
  // Kept past the close for the owner, which changes only once the file is
  // in place.
  const int kept = error == 0 ? dup(fileno(output->stream)) : -1;
  if (kept < 0 && error == 0) error = errno;
  const int close_error = FlushAndClose(output->stream).error;
  if (error == 0) error = close_error;
  output->stream = nullptr;
  if (error == 0 &&
      renameat(output->folder, output->temporary_name, output->folder, output->leaf) != 0)
    error = errno;
  if (error == 0 && output->owner_once_in_place != static_cast<uid_t>(-1) &&
      fchown(kept, output->owner_once_in_place, static_cast<gid_t>(-1)) != 0) {
    // Only root gives files away, and root's chown does not fail; if it
    // did, the file would stay root's, which gives nobody more.
  }
  if (kept >= 0) close(kept);
  if (error != 0) {
    output->nameless = false;
    RemoveTemporary(output);
  } else {
    output->temporary_name[0] = '\0';  // it is the final file now
    output->nameless = false;
    ForgetWatchedTemporary();
  }
  if (output->folder >= 0) close(output->folder);
  output->folder = -1;
  return error != 0 ? About(Fail(Status::kWriteFailed, 0, 0, error), output->final_name) : Ok();
}

void DiscardOutput(OutputFile* output) {
  if (output->stream != nullptr) std::fclose(output->stream);
  output->stream = nullptr;
  output->nameless = false;
  RemoveTemporary(output);
  if (output->folder >= 0) close(output->folder);
  output->folder = -1;
}

}  // namespace tesserine
