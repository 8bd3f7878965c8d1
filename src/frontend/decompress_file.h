// The program's restoring of one container file into its text, beside it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/input_file.h"
#include "platform/permissions.h"

namespace tesserine {

// Restores the container open on `input` (at its start, opened as
// InputKind::kContainer, so watched from its opening) into the file named
// like the container less its last extension, in the folder the container
// was opened in, printing its progress and timings from `run_start`; `text`
// is a buffer of kTextBufferSize bytes. The text gets no wider access than
// `input_access`, and takes its name only if the container did not change
// while it was read (input_watch.h). Reports a failure; returns the exit
// status.
int DecompressFile(const InputFile& input, const char* input_name,
                   const InputAccess& input_access, unsigned char* text, std::int32_t run_start);

}  // namespace tesserine
