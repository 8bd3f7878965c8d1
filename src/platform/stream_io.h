// Whole reads and writes of stdio streams that report short counts and
// errno, so that no failure of the system passes unseen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/failure.h"

namespace tesserine {

// The stream's length by seeking to its end; leaves it at its start. Fails
// with kCannotMeasureInput.
Failure MeasureStreamLength(std::FILE* stream, std::int64_t* length);

// Reads exactly `size` bytes or fails with kReadFailed: `found` the bytes
// read, `limit` the bytes asked for, `error` 0 when the stream ended early.
Failure ReadExactly(std::FILE* stream, void* buffer, std::size_t size);

// Writes all `size` bytes to `stream` or fails with kWriteFailed.
Failure WriteToStream(std::FILE* stream, const void* data, std::size_t size);

// Flushes the stream; a failure is kWriteFailed.
Failure FlushStream(std::FILE* stream);

// Flushes and closes `stream`; a failure of either is kWriteFailed. The
// stream is closed in any case.
Failure FlushAndClose(std::FILE* stream);

}  // namespace tesserine
