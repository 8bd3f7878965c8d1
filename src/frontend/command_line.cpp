#include "frontend/command_line.h"

#include <sys/stat.h>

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

namespace tesserine {
namespace {

// Upper case for the letters a to z only, whatever the locale.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsFolder(std::FILE* stream) {
  struct stat facts;
  return fstat(fileno(stream), &facts) == 0 && S_ISDIR(facts.st_mode);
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
  PrintBanner();
  if (argc != 2) {
    PrintUsage();
    return kFailureStatus;
  }
  const char* name = argv[1];
  std::FILE* input = std::fopen(name, "rb");
  if (input != nullptr && IsFolder(input)) {  // opens here, but holds no bytes to read
    std::fclose(input);
    input = nullptr;
  }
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

  const int status = IsDecompressionName(name) ? Decompress(input, text, name, run_start)
                                               : Compress(input, text, name);
  std::free(text);
  return status;
}

}  // namespace tesserine
