// The file named on the command line, opened for reading.
#pragma once

#include <cstdio>

namespace tesserine {

// Opens `name` for binary reading without waiting: a FIFO planted under the
// name would block an ordinary open for ever. A folder opens but holds no
// bytes, and a FIFO or socket can't be measured; all three are refused.
// Returns nullptr when the file can't be opened or is refused.
std::FILE* OpenInput(const char* name);

}  // namespace tesserine
