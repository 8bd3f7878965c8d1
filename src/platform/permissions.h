// Who may use an output: never more people than may use its input.
#pragma once

#include <sys/types.h>

#include "formats/status.h"

namespace tesserine {

// What an output inherits from its input: the permission bits and the group.
struct InputAccess {
  mode_t mode = 0600;
  gid_t group = static_cast<gid_t>(-1);  // none known: the output keeps no group bits
};

// The access of the open file `fd`.
InputAccess AccessOf(int fd);

// Fails before any work when the output can't take the place of what is
// under `final_name`: a folder, a file the user may not write (as opening
// it for writing would be) or one in a folder the user may not write
// (kCannotOpenOutput), or another user's file in a
// sticky folder, which only that user, the folder's owner or root may
// replace (kCannotReplaceOutput).
Failure CheckOutputReplaceable(const char* final_name);

// Gives the new, still empty file `fd`, which is to replace `final_name`,
// its final owner and permission bits. A new output gets the input's bits
// narrowed by the umask, as open() would narrow them; a replaced regular
// file keeps its owner and group where the caller may set them (root), and
// the narrower of its old bits and those. Group bits are kept only where
// the output's group is the input's, so that they grant nothing to anyone
// the input's group did not hold. Set-ID and sticky bits are never carried.
void GiveOutputPermissions(int fd, const char* final_name, const InputAccess& input);

// The final name's folder, "." for a bare name, into `folder` (`room`
// bytes); false when it does not fit.
bool FormFolderName(const char* final_name, char* folder, std::size_t room);

}  // namespace tesserine
