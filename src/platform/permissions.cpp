#include "platform/permissions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/temporary_name.h"

namespace tesserine {
namespace {

constexpr mode_t kPermissionBits = 0777;
constexpr gid_t kNoGroupChange = static_cast<gid_t>(-1);
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr uid_t kNoOwnerChange = static_cast<uid_t>(-1);

mode_t CurrentUmask() {
  const mode_t mask = umask(0);  // read without changing it: no threads here
  umask(mask);
  return mask;
}

bool IsFolderAt(int folder, const char* leaf) {
  struct stat facts;
  return fstatat(folder, leaf, &facts, 0) == 0 && S_ISDIR(facts.st_mode);
}

// A final name that exists but that the caller may not write is refused,
// as opening it for writing would be; the temporary file must not get round
// that by renaming over it. Returns 0, or the errno of the refusal
// (EACCES, or EROFS on a read-only file system).
int WriteRefusalAt(int folder, const char* leaf) {
  if (faccessat(folder, leaf, F_OK, 0) != 0 || faccessat(folder, leaf, W_OK, 0) == 0) return 0;
  return errno != 0 ? errno : EACCES;
}

// In a sticky folder only root, the folder's owner and an entry's owner may
// rename over that entry; anyone else would fail at the very end.
bool StickyFolderForbidsReplacing(int folder, const struct stat& entry) {
  const uid_t user = geteuid();
  if (user == 0 || entry.st_uid == user) return false;
  struct stat facts;
  if (fstat(folder, &facts) != 0) return false;  // the creation in it will report the folder
  return (facts.st_mode & S_ISVTX) != 0 && facts.st_uid != user;
}

// Group bits no wider than the others' bits: what a file whose group is
// unknown may safely grant its group.
mode_t GroupAsOthers(mode_t bits) {
  return (bits & ~static_cast<mode_t>(S_IRWXG)) | ((bits & S_IRWXO) << 3);
}

// Whether `fd` carries an access ACL beyond its mode. Its group bits are
// then the ACL's mask, the most that any named user or group may have, not
// what the owning group may.
bool HasAccessAcl(int fd) {
  return fgetxattr(fd, kAccessAcl, nullptr, 0) >= 0;
}

}  // namespace

bool IsNamedByAt(int fd, int folder, const char* leaf) {
  struct stat open_file, named;
  return fstat(fd, &open_file) == 0 && fstatat(folder, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

bool IsNamedBy(int fd, const char* name) { return IsNamedByAt(fd, AT_FDCWD, name); }

bool MayCreateBeside(const char* name) {
  char folder[kFolderNameRoom];
  if (!FormFolderName(name, folder, sizeof folder)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return access(folder, W_OK | X_OK) == 0;
}

InputAccess AccessOf(int fd) {
  struct stat facts;
  if (fstat(fd, &facts) != 0) return InputAccess{};
  // An ACL's named users and groups don't carry over: the output's group
  // then gets no more than everyone else.
  const gid_t group = HasAccessAcl(fd) ? kNoGroupChange : facts.st_gid;
  return InputAccess{facts.st_mode & kPermissionBits, facts.st_uid, group};
}

Failure CheckOutputReplaceable(int folder, const char* leaf) {
  if (IsFolderAt(folder, leaf))
    return Refused(Status::kCannotOpenOutput, OpenRefusal::kFolder, EISDIR);
  const int refusal = WriteRefusalAt(folder, leaf);
  if (refusal != 0) return Fail(Status::kCannotOpenOutput, 0, 0, refusal);
  if (faccessat(folder, ".", W_OK | X_OK, 0) != 0)
    return Refused(Status::kCannotOpenOutput, OpenRefusal::kFolderNotWritable, errno);
  struct stat entry;
  if (fstatat(folder, leaf, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
      StickyFolderForbidsReplacing(folder, entry))
    return Fail(Status::kCannotReplaceOutput, 0, 0, EPERM);
  return Ok();
}

uid_t GiveOutputPermissions(int fd, int folder, const char* leaf, const InputAccess& input) {
  mode_t bits = input.mode & kPermissionBits & ~CurrentUmask();
  uid_t owner = kNoOwnerChange;
  gid_t group = input.group;
  struct stat old;
  if (fstatat(folder, leaf, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    bits &= old.st_mode & kPermissionBits;
    // A file of the user's or of the input's owner keeps its owner and
    // group, as writing over it in place would (only root may give a file
    // away). A stranger's file lends nothing: it may have been planted.
    if (old.st_uid == geteuid() || old.st_uid == input.owner) {
      if (geteuid() == 0) owner = old.st_uid;
      group = old.st_gid;
    }
  }
  // A group the user is not a member of can't be given; the input's is
  // tried next, as for a new file.
  if (fchown(fd, kNoOwnerChange, group) != 0 && group != input.group &&
      fchown(fd, kNoOwnerChange, input.group) != 0) {
    // Neither group could be given: the check below then counts the
    // file's group as others.
  }
  // A default ACL of the folder would open the file to its named users and
  // groups once fchmod sets the group bits, its mask: the input's access
  // is all the output may have.
  fremovexattr(fd, kAccessAcl);
  struct stat now;
  if (fstat(fd, &now) != 0 || now.st_gid != input.group) bits = GroupAsOthers(bits);
  fchmod(fd, bits);
  return owner == geteuid() ? kNoOwnerChange : owner;
}

}  // namespace tesserine
