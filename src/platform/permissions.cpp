#include "platform/permissions.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/temporary_name.h"

namespace tesserine {
namespace {

constexpr mode_t kPermissionBits = 0777;
constexpr gid_t kNoChange = static_cast<gid_t>(-1);
constexpr uid_t kNoOwnerChange = static_cast<uid_t>(-1);

mode_t CurrentUmask() {
  const mode_t mask = umask(0);  // read without changing it: no threads here
  umask(mask);
  return mask;
}

bool IsFolder(const char* name) {
  struct stat facts;
  return stat(name, &facts) == 0 && S_ISDIR(facts.st_mode);
}

// A final name that exists but that the caller may not write is refused,
// as opening it for writing would be; the temporary file must not get round
// that by renaming over it.
bool IsWritableOrAbsent(const char* name) {
  return access(name, F_OK) != 0 || access(name, W_OK) == 0;
}

// In a sticky folder only root, the folder's owner and an entry's owner may
// rename over that entry; anyone else would fail at the very end.
bool StickyFolderForbidsReplacing(const char* final_name, const struct stat& entry) {
  const uid_t user = geteuid();
  if (user == 0 || entry.st_uid == user) return false;
  char folder[4096];
  struct stat facts;
  if (!FormFolderName(final_name, folder, sizeof folder) || stat(folder, &facts) != 0)
    return false;  // the creation beside it will report the folder
  return (facts.st_mode & S_ISVTX) != 0 && facts.st_uid != user;
}

}  // namespace

// Group bits no wider than the others' bits: what a file whose group is
// unknown may safely grant its group.
mode_t GroupAsOthers(mode_t bits) {
  return (bits & ~static_cast<mode_t>(S_IRWXG)) | ((bits & S_IRWXO) << 3);
}

// Whether `fd` carries an access ACL beyond its mode. Its group bits are
// then the ACL's mask, the most that any named user or group may have, not
// what the owning group may.
bool HasAccessAcl(int fd) {
  return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0;
}

InputAccess AccessOf(int fd) {
  struct stat facts;
  if (fstat(fd, &facts) != 0) return InputAccess{};
  // An ACL's named users and groups don't carry over: the output's group
  // then gets no more than everyone else.
  const gid_t group = HasAccessAcl(fd) ? kNoChange : facts.st_gid;
  return InputAccess{facts.st_mode & kPermissionBits, facts.st_uid, group};
}

Failure CheckOutputReplaceable(const char* final_name) {
  if (IsFolder(final_name)) return Fail(Status::kCannotOpenOutput, 0, 0, EISDIR);
  if (!IsWritableOrAbsent(final_name)) return Fail(Status::kCannotOpenOutput, 0, 0, EACCES);
  char folder[4096];
  if (FormFolderName(final_name, folder, sizeof folder) && access(folder, W_OK | X_OK) != 0)
    return Fail(Status::kCannotOpenOutput, 0, 0, errno);
  struct stat entry;
  if (lstat(final_name, &entry) == 0 && StickyFolderForbidsReplacing(final_name, entry))
    return Fail(Status::kCannotReplaceOutput, 0, 0, EPERM);
  return Succeed();
}

void GiveOutputPermissions(int fd, const char* final_name, const InputAccess& input) {
  mode_t bits = input.mode & kPermissionBits & ~CurrentUmask();
  uid_t owner = kNoOwnerChange;
  gid_t group = input.group;
  struct stat old;
  if (lstat(final_name, &old) == 0 && S_ISREG(old.st_mode)) {
    bits &= old.st_mode & kPermissionBits;
    // A file of the user's or of the input's owner keeps its owner and
    // group, as writing over it in place would (only root may give a file
    // away). A stranger's file lends nothing: it may have been planted.
    if (old.st_uid == geteuid() || old.st_uid == input.owner) {
      owner = old.st_uid;
      group = old.st_gid;
    }
  }
  if (group != kNoChange && fchown(fd, geteuid() == 0 ? owner : kNoOwnerChange, group) != 0) {
    // Not a member of that group: the file keeps the group it was given.
  }
  struct stat now;
  if (fstat(fd, &now) != 0 || input.group == kNoChange || now.st_gid != input.group)
    bits = GroupAsOthers(bits);
  fchmod(fd, bits);
}

}  // namespace tesserine
