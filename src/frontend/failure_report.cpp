#include "frontend/failure_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/standard_streams.h"

namespace tesserine {
namespace {

// Room for a name the reason quotes beside the failure's file: the longest
// path the program opens.
constexpr std::size_t kLongestReportedName = 4096;

// errno as words; a read that met the end of the file has none of its own.
const char* Reason(const Failure& failure) {
  return failure.error != 0 ? std::strerror(failure.error) : "the file ends early";
}

// What lies under the pool file's name, for a kUnsafePoolFile failure.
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

// The failure's file, or an empty name where none was given.
const char* FileOf(const Failure& failure) { return failure.file != nullptr ? failure.file : ""; }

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
    case CodecStatus::kPoolTooLong:
      std::snprintf(reason, size, "its pool size, %s bytes, holds more than 16,777,216 blocks of"
                    " %s bytes", found, limit.text);
      return;
    default:
      std::snprintf(reason, size, "it is damaged");
      return;
  }
}

// FormReason for a damaged container: its length against its fields', or
// its triads against its pool; the rest in FormFieldsReason.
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
    case CodecStatus::kTriadOutOfRange:
      std::snprintf(reason, size, "a triad names block %s; the pool holds %s blocks", found.text,
                    limit.text);
      return;
    default:
      FormFieldsReason(f, reason, size);
      return;
  }
}

// FormReason for a failure of a codec step.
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
    default:
      FormContainerReason(f, reason, size);
      return;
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
      std::snprintf(reason, size, "its length can't be measured: %s", Reason(f));
      return;
    case Status::kReadFailed:
      std::snprintf(reason, size, "%s", Reason(f));
      return;
    case Status::kInputChangedWhileRead:
      std::snprintf(reason, size, "it was cut short or changed while in use");
      return;
    default:  // kWriteFailed
      FormWriteReason(f, reason, size);
      return;
  }
}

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

// One line on standard error after the message on standard output:
// "Tesserine: FILE: REASON", or without "FILE: " where no file is
// concerned. Where both streams are one file the message already stands
// there, and nothing is repeated.
void PrintReasonLine(const Failure& f) {
  char reason[2 * kLongestReportedName];
  if (!FormReason(f, reason, sizeof reason)) return;
  std::fflush(stdout);  // after the message
  if (StandardErrorIsStandardOutput()) return;
  if (f.file != nullptr)
    std::fprintf(stderr, "Tesserine: %s: %s\n", f.file, reason);
  else
    std::fprintf(stderr, "Tesserine: %s\n", reason);
}

constexpr const char* kOutOfMemoryLine = "Tesserine: Needed memory allocation denied!\n";

void PrintBufferTooSmall(const char* file, long long found, long long limit) {
  std::printf("Tesserine: %s is damaged or too large to restore: decoding it would need %lld"
              " bytes of a buffer that holds %lld.\n", file, found, limit);
}

// The message of a failed codec step, on standard output; returns the exit
// status.
int PrintCodecMessage(const Failure& f) {
  const char* const file = FileOf(f);
  const auto found = static_cast<long long>(f.found);
  const auto limit = static_cast<long long>(f.limit);
  switch (f.codec) {
    case CodecStatus::kOk:
      return 0;
    case CodecStatus::kOutOfMemory:
      std::puts(kOutOfMemoryLine);  // puts adds an empty line
      break;
    case CodecStatus::kTextTooLarge:
      std::printf("Tesserine: File cannot be loaded, it exceeds 384MB limit.\n");
      break;
    case CodecStatus::kTooManyBlocks:
      std::printf("\nTesserine: Overflow! BBs exceed the 16,777,216 limit.\n");
      return kOverflowStatus;
    case CodecStatus::kBufferTooSmall:
      PrintBufferTooSmall(file, found, limit);
      break;
    case CodecStatus::kContainerTooShort:
      std::printf("Tesserine: %s is not a container: its length, %lld bytes, is less than the %lld"
                  " bytes of header and fields.\n", file, found, limit);
      break;
    case CodecStatus::kBadOrder:
      std::printf("Tesserine: %s is damaged: its BBs order is 0.\n", file);
      break;
    case CodecStatus::kBadOriginalSize:
      std::printf("Tesserine: %s is damaged: its original file size %lld is outside 0 to %lld.\n",
                  file, found, limit);
      break;
    case CodecStatus::kBadPoolLength:
      if (f.found < 0)
        std::printf("Tesserine: %s is damaged: its BBs pool size %lld is negative.\n", file,
                    found);
      else
        std::printf("Tesserine: %s is damaged: its BBs pool size %lld is not a whole number of"
                    " %lld-byte BBs.\n", file, found, limit);
      break;
    case CodecStatus::kPoolTooLong:
      std::printf("Tesserine: %s is damaged: its BBs pool size %lld holds more than 16,777,216"
                  " BBs of %lld bytes.\n", file, found, limit);
      break;
    case CodecStatus::kContainerTruncated:
      std::printf("Tesserine: %s is damaged or cut short: it is %lld bytes long, but its fields"
                  " need %lld.\n", file, found, limit);
      break;
    case CodecStatus::kContainerTooLong:
      std::printf("Tesserine: %s is damaged: it is %lld bytes long, but its fields give a"
                  " container of %lld.\n", file, found, limit);
      break;
    case CodecStatus::kTriadOutOfRange:
      std::printf("Tesserine: %s is damaged: a triad names BB %lld, but its pool holds %lld BBs.\n",
                  file, found, limit);
      break;
    case CodecStatus::kBlockNotInPool:
      std::printf("Tesserine: Can't use the BBs pool file %s: it lacks the block at offset %lld of"
                  " the text. It changed while compressing (another compression in this"
                  " folder?); no container was written.\n", file, found);
      break;
  }
  return kFailureStatus;
}

// The message on standard output, as the program has always printed it;
// returns the exit status.
int PrintMessage(const Failure& f) {
  const char* const file = FileOf(f);
  const auto found = static_cast<long long>(f.found);
  const auto limit = static_cast<long long>(f.limit);
  switch (f.status) {
    case Status::kOk:
      return 0;
    case Status::kCodec:
      return PrintCodecMessage(f);
    case Status::kOutOfMemory:
      std::puts(kOutOfMemoryLine);  // puts adds an empty line
      break;
    case Status::kNameCopyDenied:
      std::printf("Tesserine: Can't allocate memory.\n");
      break;
    case Status::kCannotOpenInput:
      std::printf("Tesserine: Can't open file %s \n", file);
      break;
    case Status::kOutputIsInput:
      std::printf("Tesserine: Can't decompress %s: there is no name before its .QQ, so the output"
                  " would overwrite the container itself.\n", file);
      break;
    case Status::kOutputIsContainer:
      std::printf("Tesserine: Can't decompress %s: %s is another name of the container itself,"
                  " which the output would replace.\n", file, f.second_file != nullptr ? f.second_file : "");
      break;
    case Status::kInputChangedWhileRead:
      std::printf("Tesserine: The input file %s was cut short or changed while in use; no output"
                  " was written.\n", file);
      break;
    case Status::kCannotOpenOutput:
      std::printf("Tesserine: Can't open file %s \n", file);
      break;
    case Status::kCannotReplaceOutput:
      std::printf("Tesserine: Can't replace file %s: it belongs to another user, and in this"
                  " folder (sticky) only its owner, the folder's owner or root may replace it."
                  " Nothing was written.\n", file);
      break;
    case Status::kTemporaryNamesTaken:
      std::printf("Tesserine: Can't create a temporary file beside %s: all %lld random names"
                  " tried were taken.\n", file, found);
      break;
    case Status::kNoStandardStreams:
      std::printf("Tesserine: Can't open /dev/null in place of a closed standard stream: %s\n",
                  std::strerror(f.error));
      break;
    case Status::kCannotMeasureInput:
      std::printf("Tesserine: Can't measure the length of file %s: %s\n", file, Reason(f));
      break;
    case Status::kPoolBufferTooSmall:
      PrintBufferTooSmall(file, found, limit);
      break;
    case Status::kReadFailed:
      std::printf("Tesserine: Can't read file %s: %s\n", file, Reason(f));
      break;
    case Status::kWriteFailed:
      std::printf("Tesserine: Can't write file %s: %s\n", file,
                  std::strerror(f.error != 0 ? f.error : EIO));
      break;
    case Status::kInputIsPoolFile:
      std::printf("Tesserine: Can't compress %s: it is the BBs pool file %s of this folder, which"
                  " compression overwrites. Rename it, or compress it from another folder.\n",
                  file, f.second_file != nullptr ? f.second_file : "");
      break;
    case Status::kTextWithoutBlocks:
      std::puts(kOutOfMemoryLine);  // what a negative count gives
      break;
    case Status::kInputTooLarge:
      std::printf("Tesserine: File cannot be loaded, it exceeds 384MB limit.\n");
      break;
    case Status::kCannotCreatePoolFile:
      std::printf("Tesserine: Can't create file %s\n", file);
      break;
    case Status::kUnsafePoolFile:
      std::printf("Tesserine: Can't create file %s: %s. The BBs pool file must be a plain file of"
                  " your own with a single name: compress from a folder of your own, or remove it"
                  " if you may."
                  " Nothing was written.\n", file, UnsafeReason(f));
      break;
    case Status::kPoolFileTooLarge:
      std::printf("Tesserine: File cannot be loaded, it exceeds 768MB limit.\n");
      break;
    case Status::kPoolFileDamaged:
      std::printf("Tesserine: Can't use the BBs pool file %s: its %lld bytes are not a pool of at"
                  " most 16,777,216 BBs of %lld bytes. It changed while compressing (another"
                  " compression in this folder?); no container was written.\n",
                  file, found, limit);
      break;
    case Status::kPoolFileCutShort:
      std::printf("Tesserine: Can't use the BBs pool file %s: it ended after %lld of its %lld"
                  " bytes. It changed while compressing (another compression in this folder?);"
                  " no container was written.\n", file, found, limit);
      break;
  }
  return kFailureStatus;
}

}  // namespace

void ReportFileNameCount(int names) {
  std::fflush(stdout);
  if (StandardErrorIsStandardOutput()) return;  // the usage text already stands there
  // A program started with no arguments at all, not even its own name,
  // was given no file name either.
  std::fprintf(stderr, "Tesserine: the program takes one file name; it was given %d\n",
               names < 0 ? 0 : names);
}

int ReportFailure(const Failure& failure) {
  const int status = PrintMessage(failure);
  PrintReasonLine(failure);
  return status;
}

}  // namespace tesserine
