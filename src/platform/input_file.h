// The file named on the command line, opened for reading, and the folder
// that its name leads to.
#pragma once

#include <cstdio>

#include "base/failure.h"
#include "platform/input_watch.h"

namespace tesserine {

// The folder is opened first, once, and the file is opened in it by the
// last component of its name. Every output of the run is made through the
// same folder descriptor, so that a folder of the path swapped for another
// in between (a link that a neighbour turns round) can't send the output
// anywhere but beside the file that was read.
struct InputFile {
  std::FILE* stream = nullptr;
  int folder = -1;     // the name's folder, opened as a path only (O_PATH)
  InputWatch watch;    // a container's, from its opening on (input_watch.h)
};

// What the file is read as: a text is read once into memory; a container is
// watched from the moment it is opened, before its first byte is read, so
// that a restore can tell whether it changed.
enum class InputKind { kText, kContainer };

// Opens `name` for binary reading without waiting: a FIFO planted under the
// name would block an ordinary open for ever. A link under the last
// component is followed, as an ordinary open follows it: the outputs go
// beside the name given. A folder opens but holds no bytes, and a FIFO or
// socket can't be measured; all three are refused. Fails with
// kCannotOpenInput about `name`: the errno of the call that failed, or what
// the refused file is in `found` (OpenRefusal); nothing is left open then.
Failure OpenInput(const char* name, InputKind kind, InputFile* input);

// Ends the watch and closes the stream and the folder; an input never
// opened is left alone.
void CloseInput(InputFile* input);

}  // namespace tesserine
