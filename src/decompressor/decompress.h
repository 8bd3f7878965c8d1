// The decompression path: a container file in, its text out.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/permissions.h"

namespace tesserine {

// Restores the container open on `input` (at its start) into the file named
// like the container less its last extension, using the text buffer `text`
// of kTextBufferSize bytes; the text gets no wider access than
// `input_access`. Closes `input`; returns the exit status.
int Decompress(std::FILE* input, unsigned char* text, const char* input_name,
               const InputAccess& input_access, std::int32_t run_start);

}  // namespace tesserine
