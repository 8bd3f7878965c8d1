#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/temporary_name.h"

namespace tesserine {
namespace {

// Why a file that opened can't be read as a text: its kind, or the errno
// of the step that failed; kOk for a file to read.
Failure CheckOpened(int fd) {
  struct stat facts;
  if (fstat(fd, &facts) != 0) return Fail(Status::kCannotOpenInput, 0, 0, errno);
  if (S_ISDIR(facts.st_mode)) return Refused(Status::kCannotOpenInput, OpenRefusal::kFolder, EISDIR);
  if (S_ISFIFO(facts.st_mode)) return Refused(Status::kCannotOpenInput, OpenRefusal::kFifo);
  if (S_ISSOCK(facts.st_mode)) return Refused(Status::kCannotOpenInput, OpenRefusal::kSocket);
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return Fail(Status::kCannotOpenInput, 0, 0, errno);
  return Ok();
}

// Why `leaf` could not be opened in `folder`: open() gives a socket ENXIO,
// "No such device or address", where a socket is what the name holds.
Failure OpenRefused(int folder, const char* leaf, int error) {
  struct stat facts;
  if (error == ENXIO && fstatat(folder, leaf, &facts, 0) == 0 && S_ISSOCK(facts.st_mode))
    return Refused(Status::kCannotOpenInput, OpenRefusal::kSocket);
  return Fail(Status::kCannotOpenInput, 0, 0, error);
}

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A name with no last component (empty, or ending in '/') can name no file
// to read: opened whole, it fails or opens a folder, which is refused, with
// the reason such a name has always had.
Failure RefuseWithoutLeaf(const char* name) {
  const int fd = open(name, kReadFlags);
  if (fd < 0) return OpenRefused(AT_FDCWD, name, errno);
  Failure opened = CheckOpened(fd);
  close(fd);
  return Succeeded(opened) ? Refused(Status::kCannotOpenInput, OpenRefusal::kFolder, EISDIR)
                           : opened;
}

Failure OpenUnnamed(const char* name, InputFile* input) {
  const char* leaf = name + FolderPartLength(name);
  if (leaf[0] == '\0') return RefuseWithoutLeaf(name);
  // The longest path the system opens whole stays the longest a name may be.
  if (std::strlen(name) >= kFolderNameRoom)
    return Fail(Status::kCannotOpenInput, 0, 0, ENAMETOOLONG);
  // The folder needs the rights that opening the file by its whole name
  // would need of it: to be reached, not read.
  input->folder = OpenFolderOf(name);
  if (input->folder < 0) return Fail(Status::kCannotOpenInput, 0, 0, errno);
  const int fd = openat(input->folder, leaf, kReadFlags);
  if (fd < 0) return OpenRefused(input->folder, leaf, errno);
  Failure opened = CheckOpened(fd);
  if (Succeeded(opened) && (input->stream = fdopen(fd, "rb")) == nullptr)
    opened = Fail(Status::kCannotOpenInput, 0, 0, errno);
  if (!Succeeded(opened)) close(fd);
  return opened;
}

}  // namespace

Failure OpenInput(const char* name, InputKind kind, InputFile* input) {
  *input = InputFile{};
  Failure opened = OpenUnnamed(name, input);
  if (Succeeded(opened) && kind == InputKind::kContainer)
    opened = WatchInput(fileno(input->stream), &input->watch);
  if (!Succeeded(opened)) CloseInput(input);
  return About(opened, name);
}

void CloseInput(InputFile* input) {
  EndInputWatch(&input->watch);
  if (input->stream != nullptr) std::fclose(input->stream);
  if (input->folder >= 0) close(input->folder);
  *input = InputFile{};
}

}  // namespace tesserine
