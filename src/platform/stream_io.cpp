/*
 * Turns stdio results into Failure values, taking errno right after the call that failed. Reads,
 * writes and flushes clear errno first, so that an old value can't pass for theirs. Written bytes
 * may still sit in the stream's buffer, so a full WriteToStream is settled only by FlushStream or
 * FlushAndClose.
 */
#include "platform/stream_io.h"

#include <sys/types.h>

#include <cerrno>

namespace tesserine {
namespace {

// errno after a failed stdio call, or EIO where the library set none.
int LastError() { return errno != 0 ? errno : EIO; }

}  // namespace

Failure MeasureStreamLength(std::FILE* stream, std::int64_t* length) {
  if (fseeko(stream, 0, SEEK_END) != 0) return Fail(Status::kCannotMeasureInput, 0, 0, errno);
  const off_t end = ftello(stream);
  if (end < 0) return Fail(Status::kCannotMeasureInput, 0, 0, errno);
  if (fseeko(stream, 0, SEEK_SET) != 0) return Fail(Status::kCannotMeasureInput, 0, 0, errno);
  *length = static_cast<std::int64_t>(end);
  return Ok();
}

Failure ReadExactly(std::FILE* stream, void* buffer, std::size_t size) {
  if (size == 0) return Ok();
  errno = 0;
  const std::size_t got = std::fread(buffer, 1, size, stream);
  if (got == size) return Ok();
  // A stream at its end reports no errno: the file is shorter than it was.
  const int error = std::ferror(stream) ? errno : 0;
  // A stream that ends after 60 of 100 bytes gives found 60, limit 100 and error 0.
  return Fail(Status::kReadFailed, static_cast<std::int64_t>(got), static_cast<std::int64_t>(size),
              error);
}

Failure WriteToStream(std::FILE* stream, const void* data, std::size_t size) {
  if (size == 0) return Ok();
  errno = 0;
  if (std::fwrite(data, 1, size, stream) == size) return Ok();
  return Fail(Status::kWriteFailed, 0, 0, errno);
}

Failure FlushStream(std::FILE* stream) {
  errno = 0;
  if (std::fflush(stream) == 0) return Ok();
  return Fail(Status::kWriteFailed, 0, 0, LastError());
}

Failure FlushAndClose(std::FILE* stream) {
  int error = 0;
  errno = 0;
  if (std::fflush(stream) != 0) error = LastError();
  errno = 0;
  // fclose runs even after a failed flush, to release the stream, but its error counts only when
  // the flush gave none.
  if (std::fclose(stream) != 0 && error == 0) error = LastError();
  return error != 0 ? Fail(Status::kWriteFailed, 0, 0, error) : Ok();
}

}  // namespace tesserine
