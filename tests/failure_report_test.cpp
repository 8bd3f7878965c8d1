// The messages, exit statuses and reason lines of failures that the
// end-to-end tests can't bring about on demand: a pool file changed under a
// running compression, a text too short for the in-memory compression, too
// many distinct blocks, a full disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "frontend/failure_report.h"

namespace tesserine {
namespace {

// Builds failures by hand, has ReportFailure print them within the test process, and compares the
// captured text with literal strings. The capture helpers swap the process's own descriptors 1 and
// 2 for pipes, so two captures can't overlap, and each must flush, swap, report, flush, restore
// and only then read. The first test checks standard output and the exit status, the second checks
// standard error, and the third puts both streams on one pipe and expects the text that standard
// output alone received.
std::string ReadToEnd(int fd) {
  std::string read_back;
  char buffer[4096];
  // read gives 0 only once no write end of the pipe is open, so a caller must have closed or
  // replaced each of its own first, or this loop waits forever. An error, -1, ends the loop too,
  // and the caller gets what came before it.
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
    read_back.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return read_back;
}

// What ReportFailure prints to standard output, read back through a pipe,
// and the exit status it gives; what it prints to standard error goes to
// `reason` where one is given.
std::string ReportThroughPipe(const Failure& failure, int* status, std::string* reason = nullptr) {
  // Text still buffered from earlier output would otherwise be flushed into the pipes later and
  // show up as part of the report.
  std::fflush(stdout);
  std::fflush(stderr);
  int out_ends[2];
  int err_ends[2];
  // On this return *status keeps the caller's value, and the text equals no expected message in
  // the tables.
  if (pipe(out_ends) != 0) return "(no pipe)";
  if (pipe(err_ends) != 0) return "(no pipe)";
  // The duplicates keep the real streams open while descriptors 1 and 2 point at the pipes;
  // without them there would be nothing to restore.
  const int saved_out = dup(STDOUT_FILENO);
  const int saved_err = dup(STDERR_FILENO);
  dup2(out_ends[1], STDOUT_FILENO);
  dup2(err_ends[1], STDERR_FILENO);
  // Descriptors 1 and 2 are now the pipes' only write ends, so putting the real streams back is
  // enough to close them. Nothing reads until the report is done, so a report has to fit in a
  // pipe's buffer, or its write would block.
  close(out_ends[1]);
  close(err_ends[1]);
  *status = ReportFailure(failure);
  // Must come before the real streams return: a pipe is no terminal, so the message may still sit
  // in stdio's buffer and would land in the test's own output.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, STDOUT_FILENO);  // the write ends close: the reads below end
  dup2(saved_err, STDERR_FILENO);
  // The helper runs once for each table row, so a duplicate left open would add up over the rows.
  close(saved_out);
  close(saved_err);
  const std::string printed = ReadToEnd(out_ends[0]);
  // Read even when the caller passes no `reason`, since ReadToEnd also closes the descriptor.
  const std::string errors = ReadToEnd(err_ends[0]);
  if (reason != nullptr) *reason = errors;
  return printed;
}

// Works on its own copy of the failure and sets both names, so leaving out `second_file` clears
// one set earlier.
Failure Named(Failure failure, const char* file, const char* second_file = nullptr) {
  failure.file = file;
  failure.second_file = second_file;
  return failure;
}

TEST(FailureReportTest, EachFailureHasItsMessageAndStatus) {
  struct Case {
    Failure failure;
    const char* message;
    int status;
  };
  // The damaged pool is one block over the limit: 16,777,217 blocks of 7 bytes are 117,440,519
  // bytes. The message prints that byte count without separators but the block limit with them. Of
  // these rows only the overflow expects kOverflowStatus, and only its message starts with a
  // newline.
  const Case cases[] = {
      {Named(Fail(Status::kPoolFileDamaged, 117440519, 7), "BB007.txt"),
       "Tesserine: Can't use the BBs pool file BB007.txt: its 117440519 bytes are not a pool of at"
       " most 16,777,216 BBs of 7 bytes. It changed while compressing (another compression in"
       " this folder?); no container was written.\n", kFailureStatus},
      {Named(Fail(Status::kPoolFileCutShort, 70, 140), "BB007.txt"),
       "Tesserine: Can't use the BBs pool file BB007.txt: it ended after 70 of its 140 bytes. It"
       " changed while compressing (another compression in this folder?); no container was"
       " written.\n", kFailureStatus},
      {Named(FromCodec(CodecFail(CodecStatus::kBlockNotInPool, 14)), "BB007.txt"),
       "Tesserine: Can't use the BBs pool file BB007.txt: it lacks the block at offset 14 of the"
       " text. It changed while compressing (another compression in this folder?); no container"
       " was written.\n", kFailureStatus},
      {Named(Fail(Status::kInputIsPoolFile), "BB007.txt", "BB007.txt"),
       "Tesserine: Can't compress BB007.txt: it is the BBs pool file BB007.txt of this folder,"
       " which compression overwrites. Rename it, or compress it from another folder.\n",
       kFailureStatus},
      {FromCodec(CodecFail(CodecStatus::kTooManyBlocks, 16777217, 16777216)),
       "\nTesserine: Overflow! BBs exceed the 16,777,216 limit.\n", kOverflowStatus},
      {Named(Fail(Status::kCannotOpenInput), "absent.txt"),
       "Tesserine: Can't open file absent.txt \n", kFailureStatus},
  };
  for (const Case& c : cases) {
    int status = 0;
    // The whole of standard output has to match, trailing spaces and newlines included; the reason
    // line is dropped here.
    EXPECT_EQ(ReportThroughPipe(c.failure, &status), c.message);
    EXPECT_EQ(status, c.status) << c.message;
  }
}

Failure Refusal(Status status, OpenRefusal why, int error, const char* file) {
  return Named(Refused(status, why, error), file);
}

// The reason lines the end-to-end runs can't all bring about: the pool file
// loaded back too long or changed under the compression, too many blocks,
// a folder on a read-only disk, a full disk, a failed read, no temporary
// name free, no /dev/null for a closed stream; one line for each failure,
// whether its message says why or not.
TEST(FailureReportTest, EachFailureHasOneReasonLine) {
  struct Case {
    Failure failure;
    const char* reason;
  };
  // Built ahead of the table because its second length has no place in Fail or Named; the table
  // copies it, so the length must be set before.
  Failure overflow = Named(FromCodec(CodecFail(CodecStatus::kTooManyBlocks, 18466765, 16777216)),
                           "random.txt", "BB007.txt");
  // 18,466,765 blocks of 7 bytes each. The row for big.txt, with no second file, expects no "left
  // behind" part.
  overflow.second_length = 129267355;
  // Several rows differ only in the error number or the lengths. A failed read with error 0 means
  // the file ended early, while a failed write without one is reported as an input/output error.
  // ENAMETOOLONG gives the 258 and 255 bytes where they are known, and the system's own text where
  // both are 0.
  const Case cases[] = {
      {Named(Fail(Status::kPoolFileTooLarge, 805306369, 805306368), "BB007.txt"),
       "Tesserine: BB007.txt: the file has 805,306,369 bytes; the longest pool file the program"
       " loads has 805,306,368\n"},
      {Named(FromCodec(CodecFail(CodecStatus::kTooManyBlocks, 16777217, 16777216)), "big.txt"),
       "Tesserine: big.txt: the text has 16,777,217 distinct blocks; a triad names at most"
       " 16,777,216\n"},
      {overflow,
       "Tesserine: random.txt: the text has 18,466,765 distinct blocks; a triad names at most"
       " 16,777,216; BB007.txt was left behind, 129,267,355 bytes\n"},
      {Fail(Status::kNameCopyDenied, 12), "Tesserine: the system refused an allocation of 12 bytes\n"},
      {Fail(Status::kOutOfMemory, 1234567), "Tesserine: the system refused an allocation of 1,234,567 bytes\n"},
      {Refusal(Status::kCannotCreatePoolFile, OpenRefusal::kFolderNotWritable, EROFS, "BB007.txt"),
       "Tesserine: BB007.txt: the working folder can't be written: Read-only file system\n"},
      {Refusal(Status::kCannotOpenOutput, OpenRefusal::kFolderNotWritable, EACCES, "d/t.txt"),
       "Tesserine: d/t.txt: its folder can't be written\n"},
      {Refusal(Status::kCannotOpenInput, OpenRefusal::kSocket, 0, "socket"),
       "Tesserine: socket: is a socket\n"},
      {Named(Fail(Status::kCannotCreatePoolFile, 0, 0, ENOSPC), "BB007.txt"),
       "Tesserine: BB007.txt: No space left on device\n"},
      {Named(Fail(Status::kWriteFailed, 0, 0, ENOSPC), "t.txt.QQ"),
       "Tesserine: t.txt.QQ: No space left on device\n"},
      {Named(Fail(Status::kWriteFailed), "t.txt.QQ"), "Tesserine: t.txt.QQ: Input/output error\n"},
      {Named(Fail(Status::kReadFailed, 3, 7, 0), "t.txt"), "Tesserine: t.txt: the file ends early\n"},
      {Named(Fail(Status::kReadFailed, 0, 7, EIO), "t.txt"), "Tesserine: t.txt: Input/output error\n"},
      {Named(Fail(Status::kCannotMeasureInput, 0, 0, ESPIPE), "t.txt"),
       "Tesserine: t.txt: its length can't be measured: Illegal seek\n"},
      {Named(Fail(Status::kInputChangedWhileRead), "t.txt.QQ"),
       "Tesserine: t.txt.QQ: it was cut short or changed while in use\n"},
      {Named(Fail(Status::kTemporaryNamesTaken, 100), "t.txt.QQ"),
       "Tesserine: t.txt.QQ: all 100 random temporary names tried beside it were taken\n"},
      {Fail(Status::kNoStandardStreams, 0, 0, ENFILE),
       "Tesserine: a closed standard stream can't be replaced by /dev/null: Too many open files"
       " in system\n"},
      {Named(Fail(Status::kPoolFileCutShort, 70, 140), "BB007.txt"),
       "Tesserine: BB007.txt: it ended after 70 of its 140 bytes; it changed while compressing\n"},
      {Named(Fail(Status::kPoolFileDamaged, 117440519, 7), "BB007.txt"),
       "Tesserine: BB007.txt: its 117,440,519 bytes are not a pool of at most 16,777,216 blocks"
       " of 7 bytes; it changed while compressing\n"},
      {Named(FromCodec(CodecFail(CodecStatus::kBlockNotInPool, 14)), "BB007.txt"),
       "Tesserine: BB007.txt: it lacks the block at offset 14 of the text; it changed while"
       " compressing\n"},
      {Named(FromCodec(CodecFail(CodecStatus::kBufferTooSmall, 900000009, 671088641)), "t.txt.QQ"),
       "Tesserine: t.txt.QQ: decoding it needs 900,000,009 bytes of a buffer that holds"
       " 671,088,641\n"},
      {Named(FromCodec(CodecFail(CodecStatus::kContainerTruncated, 300, 400)), "t.txt.QQ"),
       "Tesserine: t.txt.QQ: the file has 300 bytes; its fields need 400\n"},
      {Named(Fail(Status::kUnsafePoolFile, static_cast<std::int64_t>(UnsafeFile::kFolder)),
             "BB007.txt"), "Tesserine: BB007.txt: it is a folder\n"},
      {Named(Fail(Status::kUnsafePoolFile, static_cast<std::int64_t>(UnsafeFile::kHardLinks)),
             "BB007.txt"), "Tesserine: BB007.txt: it has other names (hard links)\n"},
      {Named(Fail(Status::kCannotReplaceOutput, 0, 0, EPERM), "t.txt"),
       "Tesserine: t.txt: it belongs to another user, and its folder is sticky\n"},
      {Named(Fail(Status::kWriteFailed, 258, 255, ENAMETOOLONG), "n.txt.QQ"),
       "Tesserine: n.txt.QQ: its name in its folder has 258 bytes; the folder takes at most"
       " 255\n"},
      {Named(Fail(Status::kWriteFailed, 0, 0, ENAMETOOLONG), "n.txt.QQ"),
       "Tesserine: n.txt.QQ: File name too long\n"},
  };
  for (const Case& c : cases) {
    // Filled because the helper needs somewhere to store it; this test checks only the reason and
    // uses the message as a label.
    int status = 0;
    std::string reason;
    const std::string message = ReportThroughPipe(c.failure, &status, &reason);
    EXPECT_EQ(reason, c.reason) << message;
  }
}

// What ReportFailure prints with standard output and standard error on one
// pipe, as with `2>&1`.
std::string ReportThroughOnePipe(const Failure& failure, int* status) {
  std::fflush(stdout);
  std::fflush(stderr);
  int ends[2];
  if (pipe(ends) != 0) return "(no pipe)";
  const int saved_out = dup(STDOUT_FILENO);
  const int saved_err = dup(STDERR_FILENO);
  // Both descriptors now refer to the same pipe, so anything printed to either stream ends up in
  // the one text returned.
  dup2(ends[1], STDOUT_FILENO);
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  *status = ReportFailure(failure);
  std::fflush(stdout);
  std::fflush(stderr);
  // Both streams have to be restored before the read, as either one alone would keep the write end
  // open.
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  return ReadToEnd(ends[0]);
}

// With both streams one file the message stands there already: the pipe
// holds it alone, and the status is the same.
TEST(FailureReportTest, OneFileForBothStreamsGetsTheMessageAlone) {
  // One failure with a single file name, one with two and an overflow, and one with no file at
  // all.
  const Failure failures[] = {
      Named(Fail(Status::kInputChangedWhileRead), "t.txt.QQ"),
      Named(FromCodec(CodecFail(CodecStatus::kTooManyBlocks, 16777217, 16777216)), "big.txt",
            "BB007.txt"),
      Fail(Status::kOutOfMemory, 1234567),
  };
  for (const Failure& failure : failures) {
    int apart_status = 0;
    int together_status = 0;
    // The separate run supplies the expected text, so a reason line that also reached the shared
    // pipe would make the comparison fail.
    const std::string message = ReportThroughPipe(failure, &apart_status);
    EXPECT_EQ(ReportThroughOnePipe(failure, &together_status), message);
    EXPECT_EQ(together_status, apart_status) << message;
  }
}

}  // namespace
}  // namespace tesserine
