// Who may use an output: never more people than may use its input.
#pragma once

#include <sys/types.h>

#include "base/failure.h"

namespace tesserine {

// Files that only their owner may read or write: the pool file, and every
// temporary file until it has its final permissions.
inline constexpr mode_t kPrivateMode = 0600;

// What an output inherits from its input: the permission bits, the owner
// and the group.
struct InputAccess {
  mode_t mode = 0600;
  uid_t owner = static_cast<uid_t>(-1);  // none known: a replaced file's owner is not kept
  gid_t group = static_cast<gid_t>(-1);  // none known: group gets no more than others
};

// True when the open `fd` is the file that `name` names itself (same device
// and inode; a link under the name is not followed, and so never matches).
bool IsNamedBy(int fd, const char* name);

// The same for `leaf` in the open `folder`.
bool IsNamedByAt(int fd, int folder, const char* leaf);

// Whether the user may create and remove files in the folder of `name`;
// errno says why not.
bool MayCreateBeside(const char* name);

// The access of the open file `fd`. A file with an access ACL has no group
// that its group bits speak for, so none is given.
InputAccess AccessOf(int fd);

// Fails before any work when the output can't take the place of what is
// under `leaf` in the open `folder`: a folder, a file the user may not write (as opening
// it for writing would be) or one in a folder the user may not write
// (kCannotOpenOutput), or another user's file in a
// sticky folder, which only that user, the folder's owner or root may
// replace (kCannotReplaceOutput).
Failure CheckOutputReplaceable(int folder, const char* leaf);

// Gives the new, still empty file `fd`, which is to replace `leaf` in the
// open `folder`,
// its final group and permission bits, and returns the owner it is to be
// given once it is in place (uid_t(-1) for none: it stays the user's).
// - A new output gets the input's bits narrowed by the umask, as open()
//   would narrow them, and the input's group where the user may give it.
// - A replaced regular file gets the narrower of its old bits and those.
//   If it belongs to the user or to the input's owner it also keeps its
//   group where the user may give it, and, run by root, its owner; another
//   user's file lends nothing, since a neighbour may have planted it there.
// - Where the output's group is not the input's, the group gets no more
//   than everyone else, so that the group bits grant nothing the input did
//   not grant to all. An ACL the folder would hand down is dropped.
// - Set-ID and sticky bits are never carried.
// The owner is changed last, so that nobody else owns the file while it is
// written and still has a temporary name.
uid_t GiveOutputPermissions(int fd, int folder, const char* leaf, const InputAccess& input);

}  // namespace tesserine
