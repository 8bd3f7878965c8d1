// Names for files that exist only until they are renamed into place, and
// the folders that hold them.
#pragma once

#include <cstddef>

namespace tesserine {

// How many names a caller tries before it gives up: with 64 random bits a
// name, a clash that repeats is no accident.
inline constexpr int kTemporaryNameTries = 8;

// Writes ".tesserine-<16 random hex digits>.tmp" into `name` (`room`
// bytes): a name of one component, used relative to the output's folder,
// and short, so that it fits wherever the output's own name fits. The
// digits come from the kernel's random source, so a neighbour can't create
// the name first. Returns 0, ENAMETOOLONG when the name does not fit, or
// the errno of a random source that failed.
inline constexpr std::size_t kTemporaryNameRoom = 32;
int FormTemporaryName(char* name, std::size_t room);

// The folder part of `name`: its bytes up to and including the last '/'.
std::size_t FolderPartLength(const char* name);

// Room for a folder name: the longest path the system opens.
inline constexpr std::size_t kFolderNameRoom = 4096;

// The folder part of `name`, "." for a bare name, into `folder` (`room`
// bytes); false when it does not fit.
bool FormFolderName(const char* name, char* folder, std::size_t room);

// Opens the folder part of `name` as a path only (O_PATH): it needs no
// right to read the folder, only to reach it. Returns the descriptor, or
// -1 with errno (ENAMETOOLONG for a folder part longer than the system
// opens).
int OpenFolderOf(const char* name);

}  // namespace tesserine
