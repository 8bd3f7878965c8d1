// Arbitrary bytes as a container file, restored by the program itself: the
// input is written to c.QQ in a private scratch folder, and the program's
// entry runs on that name as `tesserine c.QQ` would, mapping the container
// (the scratch folder's files can be mapped: checked once), rebuilding the
// text and writing it to c through a temporary file. The reference reader
// (support/reference_decoder.h) judges the outcome:
//   - c exists after the run exactly when the reader restores the input,
//     and then holds exactly the reader's text;
//   - the exit status is the restore's success status exactly then, and
//     the failure status otherwise;
//   - nothing else is left in the folder: no temporary file, restored or
//     refused.
// The program's lines go to /dev/null (standard output, set once); its
// reasons for a refusal go to standard error (run with -close_fd_mask=2 to
// keep them out of the fuzzer's log).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/command_line.h"
#include "frontend/failure_report.h"
#include "fuzz_support.h"
#include "platform/mapped_file.h"
#include "reference_decoder.h"

namespace {

using tesserine_fuzz::Stop;
using tesserine_reference::Decoded;
using tesserine_reference::Verdict;

// The scratch folder and the two names in it, made once for the run.
struct Scratch {
  std::string folder;
  std::string container;  // folder/c.QQ
  std::string text;       // folder/c
};

bool WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = write(fd, data + done, size - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  return close(fd) == 0 && done == size;
}

// The program reads a container through a mapping wherever it can map one,
// and falls back to reading it; only the mapping is what the program does
// on an ordinary file system, so a folder whose files can't be mapped would
// fuzz the other path unnoticed.
void RequireFilesMapHere(const std::string& folder) {
  const std::string probe = folder + "/probe.QQ";
  const std::uint8_t bytes[300] = {};
  if (!WriteWholeFile(probe, bytes, sizeof bytes)) Stop("the scratch folder takes no file");
  std::FILE* stream = std::fopen(probe.c_str(), "rb");
  if (stream == nullptr) Stop("the scratch folder's probe can't be opened");
  tesserine::MappedFile mapped;
  const bool maps = tesserine::MapWholeFile(stream, sizeof bytes, &mapped);
  tesserine::Unmap(&mapped);
  std::fclose(stream);
  unlink(probe.c_str());
  if (!maps) Stop("the scratch folder's files can't be mapped: the restore would read them instead");
}

void RemoveScratch();

const Scratch& ScratchOnce() {
  static const Scratch scratch = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/tesserine-restore-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Stop("the scratch folder can't be made");
    if (std::freopen("/dev/null", "w", stdout) == nullptr) Stop("stdout can't go to /dev/null");
    RequireFilesMapHere(pattern);
    return Scratch{pattern, pattern + "/c.QQ", pattern + "/c"};
  }();
  static const bool cleanup_registered = std::atexit(RemoveScratch) == 0;
  (void)cleanup_registered;
  return scratch;
}

// At the run's end: the folder and what an input left in it. After a
// finding the run aborts instead, and the folder stays for a look.
void RemoveScratch() {
  const Scratch& scratch = ScratchOnce();
  unlink(scratch.text.c_str());
  unlink(scratch.container.c_str());
  rmdir(scratch.folder.c_str());
}

// The whole file at `path`, or Stop when it can't be read.
std::string ReadWholeFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Stop("the restored text can't be opened");
  std::string bytes;
  char piece[65536];
  std::size_t got = 0;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) bytes.append(piece, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) Stop("the restored text can't be read");
  return bytes;
}

bool Exists(const std::string& path) {
  struct stat facts;
  return lstat(path.c_str(), &facts) == 0;
}

// Nothing in the folder but the container: a temporary file left behind
// by a refused or finished restore is a fault.
void RequireOnlyContainerLeft(const Scratch& scratch) {
  DIR* folder = opendir(scratch.folder.c_str());
  if (folder == nullptr) Stop("the scratch folder can't be listed");
  bool stray = false;
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
        std::strcmp(name, "c.QQ") != 0)
      stray = true;
  }
  closedir(folder);
  if (stray) Stop("the restore left a file beside the container");
}

// The program's entry, as the shell runs it on the container's name.
int RunProgramOn(const std::string& container) {
  char program[] = "tesserine";
  std::string name = container;
  char* arguments[] = {program, name.data(), nullptr};
  return tesserine::RunTesserine(2, arguments);
}

void RequireOutcomeAgrees(const Scratch& scratch, int status, const Decoded& expected) {
  const bool restored = expected.verdict == Verdict::kRestored;
  if (Exists(scratch.text) != restored) {
    std::fprintf(stderr, "tesserine fuzz: the reference reader: %s\n",
                 tesserine_reference::VerdictName(expected.verdict));
    Stop(restored ? "the program wrote no text for a container the reference reader restores"
                  : "the program wrote a text for a container the reference reader refuses");
  }
  if (status != (restored ? tesserine::kDecompressedStatus : tesserine::kFailureStatus))
    Stop("the program's exit status is not the one for its outcome");
  if (!restored) return;
  const std::string text = ReadWholeFile(scratch.text);
  if (text.size() != expected.text.size() ||
      (!text.empty() && std::memcmp(text.data(), expected.text.data(), text.size()) != 0))
    Stop("the program restored other bytes than the reference reader");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& scratch = ScratchOnce();
  if (!WriteWholeFile(scratch.container, data, size)) Stop("the container can't be written");
  const Decoded expected = tesserine_reference::DecodeReference(data, size);
  const int status = RunProgramOn(scratch.container);
  RequireOutcomeAgrees(scratch, status, expected);
  unlink(scratch.text.c_str());
  RequireOnlyContainerLeft(scratch);
  return 0;
}
