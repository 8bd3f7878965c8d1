/*
 * Turns a Failure into the text the user sees and the status the run exits with. ReportFailure has
 * PrintMessage write the message to standard output, and PrintMessage hands codec failures on to
 * PrintCodecMessage; PrintReasonLine then adds the reason on standard error. That order matters,
 * because the reason step flushes standard output and so brings the message out first.
 * ReportFileNameCount follows the same pattern for the usage text. The functions keep no state
 * between calls: what they print comes from their argument.
 */
#include "frontend/failure_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/failure_reasons.h"
#include "platform/standard_streams.h"

namespace tesserine {
namespace {

// Room for a name the reason quotes beside the failure's file: the longest
// path the program opens.
constexpr std::size_t kLongestReportedName = 4096;

// One line on standard error after the message on standard output:
// "Tesserine: FILE: REASON", or without "FILE: " where no file is
// concerned. Where both streams are one file the message already stands
// there, and nothing is repeated.
void PrintReasonLine(const Failure& f) {
  // 8192 bytes: one quoted name of the full 4096 and as much again for the words around it.
  // FormReason cuts anything longer to the size passed.
  char reason[2 * kLongestReportedName];
  if (!FormReason(f, reason, sizeof reason)) return;
  // Standard output may still hold the message in its buffer while standard error writes at once,
  // so without this flush the reason could appear first. It precedes the check below so that the
  // message is out on either path.
  std::fflush(stdout);  // after the message
  if (StandardErrorIsStandardOutput()) return;
  // Tests the pointer itself rather than FileOf, whose empty name would print "Tesserine: :
  // REASON".
  if (f.file != nullptr)
    std::fprintf(stderr, "Tesserine: %s: %s\n", f.file, reason);
  else
    std::fprintf(stderr, "Tesserine: %s\n", reason);
}

constexpr const char* kOutOfMemoryLine = "Tesserine: Needed memory allocation denied!\n";

// Shared by the codec's kBufferTooSmall and the front end's kPoolBufferTooSmall: `found` is the
// bytes needed, `limit` the bytes the buffer holds.
void PrintBufferTooSmall(const char* file, long long found, long long limit) {
  std::printf("Tesserine: %s is damaged or too large to restore: decoding it would need %lld"
              " bytes of a buffer that holds %lld.\n", file, found, limit);
}

// The message of a failed codec step, on standard output; returns the exit
// status.
int PrintCodecMessage(const Failure& f) {
  // An empty name rather than a null pointer, which %s must not be given.
  const char* const file = FileOf(f);
  // %lld takes exactly a long long, whatever integer type the fields have. What the two numbers
  // mean changes from case to case: a length, an index, an offset or a count.
  const auto found = static_cast<long long>(f.found);
  const auto limit = static_cast<long long>(f.limit);
  // Without a default, a compiler that checks switches over enums can point out a status added
  // later with no message. A case that breaks ends in kFailureStatus; success and overflow return
  // their own values.
  switch (f.codec) {
    case CodecStatus::kOk:
      return 0;
    case CodecStatus::kOutOfMemory:
      std::puts(kOutOfMemoryLine);  // puts adds an empty line
      break;
    // The figure is part of the text, so it has to be changed by hand along with kMaxTextLength:
    // 0x18000000 bytes are 384 times 1,048,576.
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
      // The sign is tested first because a negative size can still be a multiple of the BB length:
      // -14 with 7-byte BBs is one, so the other message would be untrue. A size of 20 leaves 6
      // bytes over and gets the second message.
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
    // Here and in the next case `found` is the file's real length and `limit` the length its
    // fields add up to: 90 against 100 is cut short, 110 against 100 is too long.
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
    // `file` is the pool file here, not the container, and `found` is an offset in the text being
    // compressed.
    case CodecStatus::kBlockNotInPool:
      std::printf("Tesserine: Can't use the BBs pool file %s: it lacks the block at offset %lld of"
                  " the text. It changed while compressing (another compression in this"
                  " folder?); no container was written.\n", file, found);
      break;
    // The program restores whole texts and asks no range; the message is
    // there for a front end that would.
    case CodecStatus::kRangeOutsideText:
      std::printf("Tesserine: %s: the range from byte %lld does not lie inside its text of %lld"
                  " bytes.\n", file, found, limit);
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
    // Returned directly, since a break would turn kOverflowStatus into kFailureStatus.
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
    // `found` is the number of names tried, not a size.
    case Status::kTemporaryNamesTaken:
      std::printf("Tesserine: Can't create a temporary file beside %s: all %lld random names"
                  " tried were taken.\n", file, found);
      break;
    case Status::kNoStandardStreams:
      std::printf("Tesserine: Can't open /dev/null in place of a closed standard stream: %s\n",
                  std::strerror(f.error));
      break;
    case Status::kCannotMeasureInput:
      std::printf("Tesserine: Can't measure the length of file %s: %s\n", file, ReasonOfError(f));
      break;
    case Status::kPoolBufferTooSmall:
      PrintBufferTooSmall(file, found, limit);
      break;
    // ReasonOfError instead of plain strerror, because a read that meets the end of the file sets
    // no errno.
    case Status::kReadFailed:
      std::printf("Tesserine: Can't read file %s: %s\n", file, ReasonOfError(f));
      break;
    case Status::kWriteFailed:
      // A short write can leave no error number, and strerror(0) would describe a success; EIO
      // stands in for it.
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
    // UnsafeReason's words land in the middle of a sentence, and the format adds the full stop
    // after them.
    case Status::kUnsafePoolFile:
      std::printf("Tesserine: Can't create file %s: %s. The BBs pool file must be a plain file of"
                  " your own with a single name: compress from a folder of your own, or remove it"
                  " if you may."
                  " Nothing was written.\n", file, UnsafeReason(f));
      break;
    // Matches kReloadBufferSize, 0x30000000 bytes; the two have to change together.
    case Status::kPoolFileTooLarge:
      std::printf("Tesserine: File cannot be loaded, it exceeds 768MB limit.\n");
      break;
    case Status::kPoolFileDamaged:
      std::printf("Tesserine: Can't use the BBs pool file %s: its %lld bytes are not a pool of at"
                  " most 16,777,216 BBs of %lld bytes. It changed while compressing (another"
                  " compression in this folder?); no container was written.\n",
                  file, found, limit);
      break;
    // `found` is how many bytes were read before the end, `limit` how many were expected.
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

// A success passes through too: it prints nothing on either stream and returns 0.
int ReportFailure(const Failure& failure) {
  const int status = PrintMessage(failure);
  PrintReasonLine(failure);
  return status;
}

}  // namespace tesserine
