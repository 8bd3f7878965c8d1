// The program's compression of one file: its text loaded, the census with
// the pool file in the working folder, and the container beside the text.
#pragma once

#include <cstdio>

#include "platform/permissions.h"

namespace tesserine {

// Compresses the text open on `input` (at its start) into `input_name` +
// ".QQ", with the pool file in the working folder, printing its progress;
// `text` is a buffer of kTextBufferSize bytes. The container gets no wider
// access than `input_access`. Reports a failure; returns the exit status.
int CompressFile(std::FILE* input, const char* input_name, const InputAccess& input_access,
                 unsigned char* text);

}  // namespace tesserine
