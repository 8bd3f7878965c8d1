// The program's failures: its files, the pool file, its streams and
// buffers, and a step of the codec that failed (kCodec, with the codec's
// own status beside it). The front end alone turns a failure into a message
// and an exit status; the library never meets one.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/codec_status.h"

namespace tesserine {

enum class Status {
  kOk,                     // the step finished; nothing to report
  kCodec,                  // a step of the codec failed: `codec` says how
  kOutOfMemory,            // one of the program's large buffers could not be allocated
  kNameCopyDenied,         // the copy of a file name could not be allocated
  kCannotOpenInput,        // the file named on the command line can't be opened for reading
  kOutputIsInput,          // the output name would be the input's own name
  kOutputIsContainer,      // the output name is another name of the container (a link to it)
  kCannotOpenOutput,       // the output file (or its temporary twin) can't be created
  kCannotReplaceOutput,    // the output name holds another user's file in a sticky folder
  kTemporaryNamesTaken,    // every random temporary name tried beside the output existed
  kNoStandardStreams,      // a closed standard stream could not be opened on /dev/null
  kCannotMeasureInput,     // the input's length can't be taken by seeking
  kPoolBufferTooSmall,     // a container's payload and the rebuild's slack need more than
                           // the pool buffer: `found` the bytes needed, `limit` the room
  kReadFailed,             // a read returned fewer bytes than asked for
  kInputChangedWhileRead,  // the container changed (cut, written, replaced) while it was read
  kWriteFailed,            // a write, flush, close or rename of the output failed
  kInputIsPoolFile,        // the text to compress is the pool file it would overwrite
  kInputTooLarge,          // the text is longer than 402,653,184 bytes
  kTextWithoutBlocks,      // a text file of fewer than 6 bytes: its block count is negative,
                           // and its keys' allocation is reported denied
  kCannotCreatePoolFile,   // the pool file can't be created or emptied
  kUnsafePoolFile,         // the name holds something other than a private file of ours
  kPoolFileTooLarge,       // the pool file is longer than the reload buffer
  kPoolFileDamaged,        // the pool file read back isn't a whole, addressable pool
  kPoolFileCutShort,       // the pool file ended before its measured length
};

// A failure with all that its message needs: `found` is the offending value,
// `limit` the bound it broke, `error` an errno or 0, `file` the file it
// concerns and `second_file` a second one for the message or reason that
// names two, with `second_length` its length where the reason tells it.
// The names are not owned; they outlive the failure's report.
struct Failure {
  Status status = Status::kOk;
  CodecStatus codec = CodecStatus::kOk;  // kCodec's
  std::int64_t found = 0;
  std::int64_t limit = 0;
  int error = 0;
  const char* file = nullptr;
  const char* second_file = nullptr;
  std::int64_t second_length = 0;
};

// A failure with its values, lengths, counts or file offsets alike, and
// an errno or 0: every value the program reports lies far inside 64 signed
// bits.
template <typename Found = std::int64_t, typename Limit = std::int64_t>
inline Failure Fail(Status status, Found found = 0, Limit limit = 0, int error = 0) {
  static_assert(std::is_integral_v<Found> && std::is_integral_v<Limit>);
  return Failure{status,     CodecStatus::kOk, static_cast<std::int64_t>(found),
                 static_cast<std::int64_t>(limit), error, nullptr, nullptr, 0};
}

// The codec's failure as the program's, or success.
inline Failure FromCodec(const CodecResult& result) {
  if (Succeeded(result)) return Failure{};
  return Failure{Status::kCodec, result.status, result.found, result.limit, 0, nullptr, nullptr,
                 0};
}


// What makes the file under the pool file's name unsafe to write: the
// `found` of a kUnsafePoolFile failure.
enum class UnsafeFile : std::int64_t {
  kSymbolicLink = 1,  // writing would follow it to whatever it names
  kFolder,
  kFifo,              // opening it could wait for ever for a writer
  kSocket,
  kDevice,
  kHardLinks,         // another name shares the file and would receive the blocks
  kOtherOwner,        // another user may read it, swap it or hold its lock
  kRenamedAway,       // the name kept changing under the run
};

// What was found under a name that could not be opened or created, where
// no errno says it: the `found` of a kCannotOpenInput, kCannotOpenOutput or
// kCannotCreatePoolFile failure. kByError leaves the reason to `error`.
enum class OpenRefusal : std::int64_t {
  kByError = 0,
  kFolder,             // it holds no text and can't be replaced by a file
  kFifo,               // neither can be measured
  kSocket,
  kFolderNotWritable,  // the folder the file is to be created in, with `error`
};

inline Failure Refused(Status status, OpenRefusal why, int error = 0) {
  return Fail(status, static_cast<std::int64_t>(why), 0, error);
}

inline Failure Ok() { return Failure{}; }

inline bool Succeeded(const Failure& failure) { return failure.status == Status::kOk; }

// The failure with the file it concerns, unless a lower step named one.
inline Failure About(Failure failure, const char* file) {
  if (failure.file == nullptr) failure.file = file;
  return failure;
}

}  // namespace tesserine
