// The program run as a user runs it, in a temporary folder of its own: the
// fixture and helpers shared by the end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "frontend/banner.h"
#include "test_containers.h"

namespace tesserine::testing {

const std::string kSampleText = std::string(TESSERINE_SAMPLES) + "/tesserine_notes.txt";
const std::string kSampleContainer = kSampleText + ".QQ";

struct ProgramRun {
  int status = -1;  // the exit status as the shell sees it, 0 to 255
  std::string out;  // standard output (standard error too, where the commands send it there)
  std::string err;  // the program's standard error, for a run through Tesserine()
};

inline std::string Banner() {
  std::string banner;
  for (const std::string_view line : BannerLines()) banner += line;
  return banner;
}

inline const char kUsage[] =
    "\nUsage: Tesserine textfilename\n"
    "Example1: Tesserine The_Little_Match_Girl.txt\n"
    "Example2: Tesserine The_Little_Match_Girl.txt.QQ\n"
    "Note: When the extension is not .QQ then compression is commenced otherwise decompression.\n";

class CliTest : public ::testing::Test {
 protected:
  // The modes the tests expect are those of the usual umask, whatever the
  // one the tests were started with.
  void SetUp() override {
    previous_umask_ = umask(022);
    dir_ = MakeTemporaryFolder("cli");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::remove(ErrorsPath());
    umask(previous_umask_);
  }

  // Runs the program in the test's folder; `args` is shell text, `before`
  // shell commands to run first, `launcher` a command that runs the program.
  // Its standard error goes to a file beside the folder, where it adds
  // nothing to the folder's files.
  ProgramRun Tesserine(const std::string& args, const std::string& before = "",
                       const std::string& launcher = "") const {
    std::filesystem::remove(ErrorsPath());
    ProgramRun run = Shell(before + " exec " + launcher + " '" + binary_ + "' " + args + " 2>'" +
                           ErrorsPath() + "'");
    run.err = ReadFileBytes(ErrorsPath());
    return run;
  }

  std::string ErrorsPath() const { return dir_ + ".stderr"; }

  // Runs shell commands in the test's folder; what they print, and the
  // status of the last one.
  ProgramRun Shell(const std::string& commands) const {
    const std::string command = "cd '" + dir_ + "' && " + commands;
    ProgramRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
      run.out.append(chunk, got);
    const int wait_status = pclose(pipe);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return run;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_))
      names.insert(entry.path().lexically_relative(dir_).string());  // links unresolved
    return names;
  }

  std::string dir_;
  std::string binary_ = TESSERINE_BINARY;
  mode_t previous_umask_ = 022;
};

// Folders and files that the user may not use. Root may use anything, so a
// root run takes the identity of nobody through setpriv.
class UnprivilegedCliTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (!TakeAnotherUser()) GTEST_SKIP() << "no setpriv";
  }
  void TearDown() override {
    if (!bin_dir_.empty()) std::filesystem::remove_all(bin_dir_);
    CliTest::TearDown();
  }

  // AsUser runs the program as a user who is not root: this one, or nobody
  // when the tests run as root. False where root has no setpriv for that.
  bool TakeAnotherUser() {
    if (geteuid() != 0) return true;
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) return false;
    as_user_ = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    chmod(dir_.c_str(), 0777);
    // A copy the other user can reach, wherever the build tree lies.
    bin_dir_ = testing::MakeTemporaryFolder("bin");
    chmod(bin_dir_.c_str(), 0755);
    binary_ = bin_dir_ + "/tesserine";
    std::filesystem::copy_file(TESSERINE_BINARY, binary_);
    return true;
  }

  // Lets everyone into folder `name`, and lets them write it or not.
  void SetWritable(const std::string& name, bool writable) const {
    chmod(Path(name).c_str(), writable ? 0777 : 0555);
  }

  ProgramRun AsUser(const std::string& args, const std::string& before = "") const {
    return Tesserine(args, before, as_user_);
  }

  std::string as_user_;
  std::string bin_dir_;
};

inline std::string LastLine(const std::string& out) {
  const std::size_t end = out.find_last_not_of('\n');
  const std::size_t start = out.rfind('\n', end);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// Turns the expected output into a pattern: "#" stands for a number.
inline std::regex OutputPattern(const std::string& expected) {
  std::string pattern;
  for (const char c : expected) {
    if (c == '#') pattern += "([0-9]+)";
    else if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += std::string("\\") + c;
    else pattern += c;
  }
  return std::regex(pattern);
}

}  // namespace tesserine::testing
