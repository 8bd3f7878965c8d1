// The file named on the command line, opened for reading, and the folder
// that its name leads to.
#pragma once

#include <cstdio>

#include "base/failure.h"

namespace tesserine {

// The folder is opened first, once, and the file is opened in it by the
// last component of its name. Every output of the run is made through the
// same folder descriptor, so that a folder of the path swapped for another
// in between (a link that a neighbour turns round) can't send the output
// anywhere but beside the file that was read.
struct InputFile {
  std::FILE* stream = nullptr;
  int folder = -1;  // the name's folder, opened as a path only (O_PATH)
};

// Opens `name` for binary reading without waiting: a FIFO planted under the
// name would block an ordinary open for ever. A link under the last
// component is followed, as an ordinary open follows it: the outputs go
// beside the name given. A folder opens but holds no bytes, and a FIFO or
// socket can't be measured; all three are refused. Fails with
// kCannotOpenInput about `name`: the errno of the call that failed, or what
// the refused file is in `found` (OpenRefusal); nothing is left open then.
Failure OpenInput(const char* name, InputFile* input);

// Closes the stream and the folder; an input never opened is left alone.
void CloseInput(InputFile* input);

}  // namespace tesserine
