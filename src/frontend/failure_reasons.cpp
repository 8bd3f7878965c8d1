#include "frontend/failure_reasons.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tesserine {

const char* ReasonOfError(const Failure& failure) {
  return failure.error != 0 ? std::strerror(failure.error) : "the file ends early";
}

const char* UnsafeReason(const Failure& failure) {
  switch (static_cast<UnsafeFile>(failure.found)) {
    case UnsafeFile::kSymbolicLink: return "it is a symbolic link, which is not followed";
    case UnsafeFile::kFolder: return "it is a folder";
    case UnsafeFile::kFifo: return "it is a FIFO";
    case UnsafeFile::kSocket: return "it is a socket";
    case UnsafeFile::kDevice: return "it is a device";
    case UnsafeFile::kHardLinks: return "it has other names (hard links)";
    case UnsafeFile::kOtherOwner: return "it belongs to another user";
    case UnsafeFile::kRenamedAway: return "it was replaced again and again while this run opened it";
  }
  return "it is not a plain file";
}

const char* FileOf(const Failure& failure) { return failure.file != nullptr ? failure.file : ""; }

namespace {

// The digits of a count with commas between groups of three, as the
// messages print byte counts: 402,653,184.
struct GroupedCount {
  char text[32];
};

GroupedCount Grouped(std::int64_t value) {
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  GroupedCount grouped{};
  const int sign = digits[0] == '-' ? 1 : 0;
  int out = 0;
  for (int i = 0; i < length; ++i) {
    const int left = length - i;  // digits from this one to the end
    if (i > sign && left % 3 == 0) grouped.text[out++] = ',';
    grouped.text[out++] = digits[i];
  }
  return grouped;
}

// Why a file could not be opened or created: what lies under its name, the
// folder that refused it, or the system's own words for the errno.
void FormOpenReason(const Failure& f, char* reason, std::size_t size) {
  switch (static_cast<OpenRefusal>(f.found)) {
    case OpenRefusal::kFolder:
      std::snprintf(reason, size, "is a folder");
      return;
    case OpenRefusal::kFifo:
      std::snprintf(reason, size, "is a FIFO");
      return;
    case OpenRefusal::kSocket:
      std::snprintf(reason, size, "is a socket");
      return;
    case OpenRefusal::kFolderNotWritable: {
      // The pool file always goes in the working folder, an output beside
      // its input. EACCES says no more than "can't be written"; EROFS does.
      const char* folder =
          f.status == Status::kCannotCreatePoolFile ? "the working folder" : "its folder";
      if (f.error == 0 || f.error == EACCES)
        std::snprintf(reason, size, "%s can't be written", folder);
      else
        std::snprintf(reason, size, "%s can't be written: %s", folder, std::strerror(f.error));
      return;
    }
    case OpenRefusal::kByError:
      break;
  }
  std::snprintf(reason, size, "%s", f.error != 0 ? std::strerror(f.error) : "it can't be opened");
}

void FormAllocationReason(const Failure& f, char* reason, std::size_t size) {
  std::snprintf(reason, size, "the system refused an allocation of %s bytes",
                Grouped(f.found).text);
}

// The pool file is written whole before the count is checked, and stays.
void FormTooManyBlocksReason(const Failure& f, char* reason, std::size_t size) {
  const int length = std::snprintf(reason, size, "the text has %s distinct blocks; a triad names"
                                   " at most %s", Grouped(f.found).text, Grouped(f.limit).text);
  if (f.second_file == nullptr || length < 0 || static_cast<std::size_t>(length) >= size) return;
  std::snprintf(reason + length, size - static_cast<std::size_t>(length),
                "; %s was left behind, %s bytes", f.second_file, Grouped(f.second_length).text);
}

void FormTooLargeReason(const Failure& f, char* reason, std::size_t size) {
  std::snprintf(reason, size, "the file has %s bytes; the longest text the program"
                " compresses has %s", Grouped(f.found).text, Grouped(f.limit).text);
}

void FormBufferReason(const Failure& f, char* reason, std::size_t size) {
  std::snprintf(reason, size, "decoding it needs %s bytes of a buffer that holds %s",
                Grouped(f.found).text, Grouped(f.limit).text);
}

// FormReason for a damaged container's fields: what they give against what
// they may.
void FormFieldsReason(const Failure& f, char* reason, std::size_t size) {
  const GroupedCount grouped = Grouped(f.found);
  const char* const found = grouped.text;
  const GroupedCount limit = Grouped(f.limit);
  switch (f.codec) {
    case CodecStatus::kBadOrder:
      std::snprintf(reason, size, "its block order is 0");
      return;
    case CodecStatus::kBadOriginalSize:
      std::snprintf(reason, size, "its text size, %s bytes, is outside 0 to %s", found, limit.text);
      return;
    case CodecStatus::kBadPoolLength:
      if (f.found < 0)
        std::snprintf(reason, size, "its pool size, %s bytes, is negative", found);
      else
        std::snprintf(reason, size, "its pool size, %s bytes, is not a whole number of %s-byte"
                      " blocks", found, limit.text);
      return;
    default:  // kPoolTooLong
      std::snprintf(reason, size, "its pool size, %s bytes, holds more than 16,777,216 blocks of"
                    " %s bytes", found, limit.text);
      return;
  }
}

// FormReason for a damaged container: its length against its fields', or
// its triads against its pool.
void FormContainerReason(const Failure& f, char* reason, std::size_t size) {
  const GroupedCount found = Grouped(f.found);
  const GroupedCount limit = Grouped(f.limit);
  switch (f.codec) {
    case CodecStatus::kContainerTooShort:
      std::snprintf(reason, size, "the file has %s bytes; a container has at least %s",
                    found.text, limit.text);
      return;
    case CodecStatus::kContainerTruncated:
      std::snprintf(reason, size, "the file has %s bytes; its fields need %s", found.text,
                    limit.text);
      return;
    case CodecStatus::kContainerTooLong:
      std::snprintf(reason, size, "the file has %s bytes; its fields give a container of %s",
                    found.text, limit.text);
      return;
    default:  // kTriadOutOfRange
      std::snprintf(reason, size, "a triad names block %s; the pool holds %s blocks", found.text,
                    limit.text);
      return;
  }
}

// FormReason for a failure of a codec step; every status is named, so that
// a new one is a compiler warning until it has its reason.
void FormCodecReason(const Failure& f, char* reason, std::size_t size) {
  switch (f.codec) {
    case CodecStatus::kOutOfMemory:
      FormAllocationReason(f, reason, size);
      return;
    case CodecStatus::kTooManyBlocks:
      FormTooManyBlocksReason(f, reason, size);
      return;
    case CodecStatus::kTextTooLarge:
      FormTooLargeReason(f, reason, size);
      return;
    case CodecStatus::kBufferTooSmall:
      FormBufferReason(f, reason, size);
      return;
    case CodecStatus::kBlockNotInPool:
      std::snprintf(reason, size, "it lacks the block at offset %s of the text; it changed while"
                    " compressing", Grouped(f.found).text);
      return;
    case CodecStatus::kRangeOutsideText:  // asked by no run of the program
      std::snprintf(reason, size, "the range from byte %s does not lie inside the text of %s"
                    " bytes", Grouped(f.found).text, Grouped(f.limit).text);
      return;
    case CodecStatus::kContainerTooShort:
    case CodecStatus::kContainerTruncated:
    case CodecStatus::kContainerTooLong:
    case CodecStatus::kTriadOutOfRange:
      FormContainerReason(f, reason, size);
      return;
    case CodecStatus::kBadOrder:
    case CodecStatus::kBadOriginalSize:
    case CodecStatus::kBadPoolLength:
    case CodecStatus::kPoolTooLong:
      FormFieldsReason(f, reason, size);
      return;
    case CodecStatus::kOk:
      return;  // FormReason gives no reason for a success
  }
}

// A name longer than its folder takes (the output's, less its folder)
// tells both lengths; any other failed write, close or rename the system's words.
void FormWriteReason(const Failure& f, char* reason, std::size_t size) {
  if (f.error == ENAMETOOLONG && f.found > 0) {
    std::snprintf(reason, size, "its name in its folder has %s bytes; the folder takes at most"
                  " %s", Grouped(f.found).text, Grouped(f.limit).text);
    return;
  }
  std::snprintf(reason, size, "%s", std::strerror(f.error != 0 ? f.error : EIO));
}

// FormReason for the pool file: kept apart from the text, the container
// and the restored text, and read back whole.
void FormPoolFileReason(const Failure& f, char* reason, std::size_t size) {
  const GroupedCount found = Grouped(f.found);
  const GroupedCount limit = Grouped(f.limit);
  switch (f.status) {
    case Status::kInputIsPoolFile:
      std::snprintf(reason, size, "it is the pool file %s of this folder, which compression"
                    " overwrites", f.second_file != nullptr ? f.second_file : "");
      return;
    case Status::kUnsafePoolFile:
      std::snprintf(reason, size, "%s", UnsafeReason(f));
      return;
    case Status::kPoolFileTooLarge:
      std::snprintf(reason, size, "the file has %s bytes; the longest pool file the program"
                    " loads has %s", found.text, limit.text);
      return;
    case Status::kPoolFileDamaged:
      std::snprintf(reason, size, "its %s bytes are not a pool of at most 16,777,216 blocks of %s"
                    " bytes; it changed while compressing", found.text, limit.text);
      return;
    default:  // kPoolFileCutShort
      std::snprintf(reason, size, "it ended after %s of its %s bytes; it changed while"
                    " compressing", found.text, limit.text);
      return;
  }
}

// FormReason for the output: a name that would replace the container, a
// file that may not be replaced, no free temporary name.
void FormOutputReason(const Failure& f, char* reason, std::size_t size) {
  switch (f.status) {
    case Status::kOutputIsInput:
      std::snprintf(reason, size, "there is no name before its .QQ, so the output would replace"
                    " the container itself");
      return;
    case Status::kOutputIsContainer:
      std::snprintf(reason, size, "%s is another name of the container, which the output would"
                    " replace", f.second_file != nullptr ? f.second_file : "");
      return;
    case Status::kCannotReplaceOutput:
      std::snprintf(reason, size, "it belongs to another user, and its folder is sticky");
      return;
    default:  // kTemporaryNamesTaken
      std::snprintf(reason, size, "all %s random temporary names tried beside it were taken",
                    Grouped(f.found).text);
      return;
  }
}

// FormReason for the standard streams and for reads and writes.
void FormStreamReason(const Failure& f, char* reason, std::size_t size) {
  switch (f.status) {
    case Status::kNoStandardStreams:
      std::snprintf(reason, size, "a closed standard stream can't be replaced by /dev/null: %s",
                    std::strerror(f.error));
      return;
    case Status::kCannotMeasureInput:
      std::snprintf(reason, size, "its length can't be measured: %s", ReasonOfError(f));
      return;
    case Status::kReadFailed:
      std::snprintf(reason, size, "%s", ReasonOfError(f));
      return;
    case Status::kInputChangedWhileRead:
      std::snprintf(reason, size, "it was cut short or changed while in use");
      return;
    default:  // kWriteFailed
      FormWriteReason(f, reason, size);
      return;
  }
}

}  // namespace

// Why the failure happened, in `reason`, for its line on standard error;
// false for a success, which has none.
bool FormReason(const Failure& f, char* reason, std::size_t size) {
  switch (f.status) {
    case Status::kOk:
      return false;
    case Status::kCodec:
      if (f.codec == CodecStatus::kOk) return false;
      FormCodecReason(f, reason, size);
      return true;
    case Status::kOutOfMemory:
    case Status::kNameCopyDenied:
      FormAllocationReason(f, reason, size);
      return true;
    case Status::kCannotOpenInput:
    case Status::kCannotOpenOutput:
    case Status::kCannotCreatePoolFile:
      FormOpenReason(f, reason, size);
      return true;
    case Status::kTextWithoutBlocks:
      std::snprintf(reason, size, "the text has %s byte%s; the shortest text the program"
                    " compresses has %s", Grouped(f.found).text, f.found == 1 ? "" : "s",
                    Grouped(f.limit).text);
      return true;
    case Status::kInputTooLarge:
      FormTooLargeReason(f, reason, size);
      return true;
    case Status::kPoolBufferTooSmall:
      FormBufferReason(f, reason, size);
      return true;
    case Status::kInputIsPoolFile:
    case Status::kUnsafePoolFile:
    case Status::kPoolFileTooLarge:
    case Status::kPoolFileDamaged:
    case Status::kPoolFileCutShort:
      FormPoolFileReason(f, reason, size);
      return true;
    case Status::kOutputIsInput:
    case Status::kOutputIsContainer:
    case Status::kCannotReplaceOutput:
    case Status::kTemporaryNamesTaken:
      FormOutputReason(f, reason, size);
      return true;
    case Status::kNoStandardStreams:
    case Status::kCannotMeasureInput:
    case Status::kReadFailed:
    case Status::kInputChangedWhileRead:
    case Status::kWriteFailed:
      FormStreamReason(f, reason, size);
      return true;
  }
  return false;
}

}  // namespace tesserine
