// The messages and exit statuses of failures that the end-to-end tests can't
// bring about on demand: a pool file changed under a running compression, a
// text too short for the in-memory compression, too many distinct blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "frontend/failure_report.h"

namespace tesserine {
namespace {

// What ReportFailure prints to standard output, read back through a pipe,
// and the exit status it gives.
std::string ReportThroughPipe(const Failure& failure, int* status) {
  std::fflush(stdout);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "(no pipe)";
  const int saved = dup(STDOUT_FILENO);
  dup2(pipe_ends[1], STDOUT_FILENO);
  close(pipe_ends[1]);
  *status = ReportFailure(failure);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);  // the write end closes: the read below ends
  close(saved);
  std::string printed;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    printed.append(buffer, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  return printed;
}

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
  const Case cases[] = {
      {Named(Fail(Status::kPoolFileDamaged, 117440519, 7), "BB007.txt"),
       "Tesserine: Can't use the BBs pool file BB007.txt: its 117440519 bytes are not a pool of at"
       " most 16,777,216 BBs of 7 bytes. It changed while compressing (another compression in"
       " this folder?); no container was written.\n", kFailureStatus},
      {Named(Fail(Status::kPoolFileCutShort, 70, 140), "BB007.txt"),
       "Tesserine: Can't use the BBs pool file BB007.txt: it ended after 70 of its 140 bytes. It"
       " changed while compressing (another compression in this folder?); no container was"
       " written.\n", kFailureStatus},
      {Named(Fail(Status::kBlockNotInPool, 14), "BB007.txt"),
       "Tesserine: Can't use the BBs pool file BB007.txt: it lacks the block at offset 14 of the"
       " text. It changed while compressing (another compression in this folder?); no container"
       " was written.\n", kFailureStatus},
      {Named(Fail(Status::kInputIsPoolFile), "BB007.txt", "BB007.txt"),
       "Tesserine: Can't compress BB007.txt: it is the BBs pool file BB007.txt of this folder,"
       " which compression overwrites. Rename it, or compress it from another folder.\n",
       kFailureStatus},
      {Fail(Status::kTooManyBlocks, 16777217, 16777216),
       "\nTesserine: Overflow! BBs exceed the 16,777,216 limit.\n", kOverflowStatus},
      {Fail(Status::kTextTooShort, 5, 6),
       "Tesserine: The text is too short to compress: 5 bytes, fewer than 6.\n", kFailureStatus},
      {Named(Fail(Status::kCannotOpenInput), "absent.txt"),
       "Tesserine: Can't open file absent.txt \n", kFailureStatus},
  };
  for (const Case& c : cases) {
    int status = 0;
    EXPECT_EQ(ReportThroughPipe(c.failure, &status), c.message);
    EXPECT_EQ(status, c.status) << c.message;
  }
}

}  // namespace
}  // namespace tesserine
