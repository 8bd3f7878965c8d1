// The program's restoring of one container file into its text, beside it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/permissions.h"

namespace tesserine {

// Restores the container open on `input` (at its start) into the file named
// like the container less its last extension, printing its progress and
// timings from `run_start`; `text` is a buffer of kTextBufferSize bytes. The
// text gets no wider access than `input_access`. Reports a failure; returns
// the exit status.
int DecompressFile(std::FILE* input, const char* input_name, const InputAccess& input_access,
                   unsigned char* text, std::int32_t run_start);

}  // namespace tesserine
