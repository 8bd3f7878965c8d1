// Why a failure happened, in words, for its line on standard error: the
// reason beside each failure's message on standard output.
#pragma once

#include <cstddef>

#include "base/failure.h"

namespace tesserine {

// Writes the reason for `failure` into `reason` (`size` bytes, cut to fit);
// false for a success, which has none.
bool FormReason(const Failure& failure, char* reason, std::size_t size);

// errno as words; a read that met the end of the file has none of its own.
const char* ReasonOfError(const Failure& failure);

// What lies under the pool file's name, for a kUnsafePoolFile failure.
const char* UnsafeReason(const Failure& failure);

// The failure's file, or an empty name where none was given.
const char* FileOf(const Failure& failure);

}  // namespace tesserine
