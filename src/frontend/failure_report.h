// The one place that turns a failure into its message and exit status.
#pragma once

#include "base/failure.h"

namespace tesserine {

inline constexpr int kCompressedStatus = 0;
inline constexpr int kDecompressedStatus = -1;  // 255 where only 8 bits are kept
inline constexpr int kOverflowStatus = -1;      // too many distinct blocks to compress
inline constexpr int kFailureStatus = 1;

// Prints the failure's message, with the files it names, to standard output
// and returns the exit status for it. Every message is followed by one line
// on standard error that says why, for a user who sent standard output
// away: "Tesserine: FILE: REASON", without "FILE: " where no file is
// concerned. Where standard error is the very file standard output is (the
// same device and inode), that line is left out: the message stands there
// already.
int ReportFailure(const Failure& failure);

// The reason line after the usage text: how many names were given; left
// out, as ReportFailure's, where both streams are one file.
void ReportFileNameCount(int names);

}  // namespace tesserine
