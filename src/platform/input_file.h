// The file named on the command line, opened for reading.
#pragma once

#include <cstdio>

#include "base/failure.h"

namespace tesserine {

// Opens `name` for binary reading without waiting: a FIFO planted under the
// name would block an ordinary open for ever. A folder opens but holds no
// bytes, and a FIFO or socket can't be measured; all three are refused.
// Fails with kCannotOpenInput about `name`: the errno of the call that
// failed, or what the refused file is in `found` (OpenRefusal).
Failure OpenInput(const char* name, std::FILE** input);

}  // namespace tesserine
