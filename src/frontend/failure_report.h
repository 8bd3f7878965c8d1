// The one place that turns a failure into its message and exit status.
#pragma once

#include "formats/status.h"

namespace tesserine {

inline constexpr int kCompressedStatus = 0;
inline constexpr int kDecompressedStatus = -1;  // 255 where only 8 bits are kept
inline constexpr int kOverflowStatus = -1;      // too many distinct blocks to compress
inline constexpr int kFailureStatus = 1;

// Prints the failure's message to standard output and returns the exit
// status for it. `input_name` is the file being read, `output_name` the file
// being written.
int ReportFailure(const Failure& failure, const char* input_name, const char* output_name);

}  // namespace tesserine
