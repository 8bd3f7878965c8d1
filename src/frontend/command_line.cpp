#include "frontend/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/banner.h"
#include "frontend/compress_file.h"
#include "frontend/decompress_file.h"
#include "frontend/failure_report.h"
#include "frontend/program_buffers.h"
#include "platform/input_file.h"
#include "platform/large_buffer.h"
#include "platform/permissions.h"
#include "platform/run_clock.h"
#include "platform/standard_streams.h"

namespace tesserine {
namespace {

// Upper case for the letters a to z only, whatever the locale.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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
  if (no_streams != 0) return ReportFailure(Fail(Status::kNoStandardStreams, 0, 0, no_streams));
  // Each line leaves when it is printed, as on a terminal, also into a pipe
  // or a log: a reader sees how far the run got, and a run that is killed
  // leaves whole lines. The program prints a few hundred lines, so the
  // write per line costs nothing measurable.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  PrintBanner();
  if (argc != 2) {
    PrintUsage();
    ReportFileNameCount(argc - 1);
    return kFailureStatus;
  }
  const char* name = argv[1];
  InputFile input;
  const bool restore = IsDecompressionName(name);
  const Failure opened =
      OpenInput(name, restore ? InputKind::kContainer : InputKind::kText, &input);
  if (!Succeeded(opened)) return ReportFailure(opened);

  std::printf("\nAllocating 384MB ... ");
  auto* text = AllocateLargeBuffer(kTextBufferSize);
  int status;
  if (text == nullptr) {
    status = ReportFailure(Fail(Status::kOutOfMemory, kTextBufferSize));
  } else {
    std::printf("OK\n");
    const std::int32_t run_start = ReadRunClock();
    const InputAccess access = AccessOf(fileno(input.stream));
    status = restore ? DecompressFile(input, name, access, text, run_start)
                     : CompressFile(input, name, access, text);
  }
  CloseInput(&input);
  std::free(text);
  return status;
}

}  // namespace tesserine
