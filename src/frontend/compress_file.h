// The program's compression of one file: its text loaded, the census with
// the pool file in the working folder, and the container beside the text.
#pragma once

#include <cstdio>

#include "platform/input_file.h"
#include "platform/permissions.h"

namespace tesserine {

// Compresses the text open on `input` (at its start) into `input_name` +
// ".QQ", made in the folder the text was opened in, with the pool file in
// the working folder, printing its progress; `text` is a buffer of
// kTextBufferSize bytes. The container gets no wider access than
// `input_access`. Reports a failure; returns the exit status.
int CompressFile(const InputFile& input, const char* input_name, const InputAccess& input_access,
                 unsigned char* text);

}  // namespace tesserine
