#include "frontend/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compressor/compress.h"
#include "decompressor/decompress.h"
#include "decompressor/rebuild.h"
#include "formats/large_buffer.h"
#include "frontend/banner.h"
#include "frontend/failure_report.h"
#include "frontend/run_clock.h"
#include "platform/permissions.h"
#include "platform/standard_streams.h"

namespace tesserine {
namespace {

// Upper case for the letters a to z only, whatever the locale.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Opens the input for binary reading without waiting: a FIFO planted under
// the name would block an ordinary open for ever. A folder opens but holds
// no bytes, and a FIFO or socket can't be measured; all three are refused.
std::FILE* OpenInput(const char* name) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat facts;
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* input = nullptr;
  if (fstat(fd, &facts) == 0 && !S_ISDIR(facts.st_mode) && !S_ISFIFO(facts.st_mode) &&
      !S_ISSOCK(facts.st_mode) && flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
    input = fdopen(fd, "rb");
  if (input == nullptr) close(fd);
  return input;
}

}  // namespace

bool IsDecompressionName(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length < 3) return false;
  return AsciiUpper(name[length - 1]) == 'Q' && AsciiUpper(name[length - 2]) == 'Q' &&
         name[length - 3] == '.';
}

void StripLastExtension(char* name) {
  char* dot = std::strrchr(name, '.');
  if (dot != nullptr && dot != name) *dot = '\0';
}

int RunTesserine(int argc, char** argv) {
  // Before anything is opened or printed: see FillClosedStandardStreams.
  const int no_streams = FillClosedStandardStreams();
  if (no_streams != 0) return ReportFailure(Fail(Status::kNoStandardStreams, 0, 0, no_streams), "", "");
  PrintBanner();
  if (argc != 2) {
    PrintUsage();
    return kFailureStatus;
  }
  const char* name = argv[1];
  std::FILE* input = OpenInput(name);
  if (input == nullptr) {
    std::printf("Tesserine: Can't open file %s \n", name);
    return kFailureStatus;
  }

  std::printf("\nAllocating 384MB ... ");
  auto* text = AllocateLargeBuffer(kTextBufferSize);
  if (text == nullptr) {
    std::fclose(input);
    return ReportFailure(Fail(Status::kOutOfMemory), name, name);
  }
  std::printf("OK\n");
  const std::int32_t run_start = ReadRunClock();

  const InputAccess access = AccessOf(fileno(input));
  const int status = IsDecompressionName(name) ? Decompress(input, text, name, access, run_start)
                                               : Compress(input, text, name, access);
  std::free(text);
  return status;
}

}  // namespace tesserine
