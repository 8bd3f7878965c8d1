// The output file that appears under its name only when it is complete, in
// both of its forms: nameless until then, or under a temporary name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "platform/atomic_output.h"
#include "test_containers.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// An input that anyone may read and write, of the tests' own group: the
// output's bits then come from the umask and from any file it replaces.
const InputAccess kOpenInput{0666, geteuid(), getegid()};

class OutputFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    previous_umask_ = umask(022);  // the modes expected below are under it
    dir_ = testing::MakeTemporaryFolder("output");
    ASSERT_FALSE(dir_.empty());
    if (GetParam() && !testing::NamelessFilesWork(dir_)) GTEST_SKIP() << "no nameless files here";
  }
  void TearDown() override {
    fs::remove_all(dir_);
    umask(previous_umask_);
  }
  // The temporary file's form under test.
  TemporaryFile Kind() const {
    return GetParam() ? TemporaryFile::kNamelessWhereOffered : TemporaryFile::kNamedFromTheStart;
  }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  }
  std::string dir_;
  mode_t previous_umask_ = 022;
};

TEST_P(OutputFileTest, ReplacesTheOldFileOnlyWhenCommitted) {
  const std::string final_name = dir_ + "/out.txt";
  WriteFileBytes(final_name, "old");
  chmod(final_name.c_str(), 0640);
  for (const bool commit : {false, true}) {
    OutputFile output;
    ASSERT_TRUE(Succeeded(CreateOutputBeside(final_name.c_str(), kOpenInput, &output, Kind())));
    ASSERT_TRUE(Succeeded(WriteAll(&output, "new text", 8)));
    // While it is written, the old file stands; a named twin is the only
    // other trace.
    EXPECT_EQ(ReadFileBytes(final_name), "old");
    EXPECT_EQ(Files().size(), GetParam() ? 1u : 2u);
    if (!commit) {
      DiscardOutput(&output);
      EXPECT_EQ(ReadFileBytes(final_name), "old");
      EXPECT_EQ(Files(), std::set<std::string>{"out.txt"});
      continue;
    }
    ASSERT_TRUE(Succeeded(CommitOutput(&output)));
    EXPECT_EQ(ReadFileBytes(final_name), "new text");
    EXPECT_EQ(Files(), std::set<std::string>{"out.txt"});
    struct stat facts;
    ASSERT_EQ(stat(final_name.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0640u);
  }
}

TEST_P(OutputFileTest, ASignalWhileWritingLeavesOnlyTheOldFile) {
  const std::string final_name = dir_ + "/out.txt";
  WriteFileBytes(final_name, "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // writes half an output, then is stopped
    OutputFile output;
    if (!Succeeded(CreateOutputBeside(final_name.c_str(), kOpenInput, &output, Kind()))) _exit(1);
    if (!Succeeded(WriteAll(&output, "half a text", 11)) || std::fflush(output.stream) != 0)
      _exit(1);
    raise(SIGTERM);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(Files(), std::set<std::string>{"out.txt"});
  EXPECT_EQ(ReadFileBytes(final_name), "old");
}

// A neighbour can't create the temporary name first, nor plant a link
// there: it is random, and created only where nothing is.
TEST_P(OutputFileTest, TemporaryNamesAreRandom) {
  const std::string final_name = dir_ + "/out.txt";
  OutputFile first, second;
  ASSERT_TRUE(Succeeded(CreateOutputBeside(final_name.c_str(), kOpenInput, &first, Kind())));
  ASSERT_TRUE(Succeeded(CreateOutputBeside(final_name.c_str(), kOpenInput, &second, Kind())));
  if (!GetParam()) {
    // One component, in the output's folder.
    const std::regex pattern("\\.tesserine-[0-9a-f]{16}\\.tmp");
    EXPECT_TRUE(std::regex_match(first.temporary_name, pattern)) << first.temporary_name;
    EXPECT_TRUE(std::regex_match(second.temporary_name, pattern)) << second.temporary_name;
    EXPECT_STRNE(first.temporary_name, second.temporary_name);
  }
  ASSERT_TRUE(Succeeded(WriteAll(&first, "first", 5)));
  ASSERT_TRUE(Succeeded(WriteAll(&second, "second", 6)));
  ASSERT_TRUE(Succeeded(CommitOutput(&first)));
  ASSERT_TRUE(Succeeded(CommitOutput(&second)));
  EXPECT_EQ(ReadFileBytes(final_name), "second");
  EXPECT_EQ(Files(), std::set<std::string>{"out.txt"});
}

TEST_P(OutputFileTest, ALinkUnderTheNameIsReplacedAndLendsNothing) {
  const std::string target = dir_ + "/target";
  WriteFileBytes(target, "the link's target");
  chmod(target.c_str(), 0700);
  const std::string final_name = dir_ + "/out.txt";
  ASSERT_EQ(symlink("target", final_name.c_str()), 0);
  OutputFile output;
  ASSERT_TRUE(Succeeded(CreateOutputBeside(final_name.c_str(), kOpenInput, &output, Kind())));
  ASSERT_TRUE(Succeeded(WriteAll(&output, "new text", 8)));
  ASSERT_TRUE(Succeeded(CommitOutput(&output)));
  EXPECT_EQ(ReadFileBytes(target), "the link's target");
  struct stat facts;
  ASSERT_EQ(lstat(final_name.c_str(), &facts), 0);
  EXPECT_TRUE(S_ISREG(facts.st_mode));
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(facts.st_mode & 0777, 0666u & ~mask);
  EXPECT_EQ(ReadFileBytes(final_name), "new text");
}

TEST_P(OutputFileTest, NamesThatCannotTakeAFileCreateNothing) {
  fs::create_directory(dir_ + "/folder");
  for (const std::string name : {"/folder", "/missing/out.txt"}) {
    OutputFile output;
    const Failure failure = CreateOutputBeside((dir_ + name).c_str(), kOpenInput, &output, Kind());
    EXPECT_EQ(failure.status, Status::kCannotOpenOutput) << name;
    EXPECT_EQ(output.stream, nullptr) << name;
    EXPECT_EQ(Files(), std::set<std::string>{"folder"}) << name;
    DiscardOutput(&output);
  }
}

// The folder is opened once, when the output is prepared: swapped for a
// link to another folder afterwards, it changes nothing the output writes.
TEST_P(OutputFileTest, AFolderSwappedInThePathAfterThePreparationChangesNothing) {
  fs::create_directory(dir_ + "/a");
  fs::create_directory(dir_ + "/private");
  WriteFileBytes(dir_ + "/private/notes", "mine");
  const std::string final_name = dir_ + "/a/notes";
  OutputFile output;
  ASSERT_TRUE(Succeeded(PrepareOutput(final_name.c_str(), &output)));
  fs::rename(dir_ + "/a", dir_ + "/a-moved");
  fs::create_directory_symlink("private", dir_ + "/a");
  ASSERT_TRUE(Succeeded(CreatePreparedOutput(kOpenInput, &output, Kind())));
  ASSERT_TRUE(Succeeded(WriteAll(&output, "new text", 8)));
  ASSERT_TRUE(Succeeded(CommitOutput(&output)));
  DiscardOutput(&output);
  EXPECT_EQ(ReadFileBytes(dir_ + "/private/notes"), "mine");
  EXPECT_EQ(ReadFileBytes(dir_ + "/a-moved/notes"), "new text");
}

// A name longer than a folder takes is refused when the output is
// prepared, with the system's reason; a path longer than the system opens
// is fine as long as its folder and its name each are.
TEST_P(OutputFileTest, NamesAreCheckedWhenPreparedAndTheTemporaryNameAlwaysFits) {
  OutputFile too_long;
  const Failure refused = PrepareOutput((dir_ + "/" + std::string(256, 'n')).c_str(), &too_long);
  EXPECT_EQ(refused.status, Status::kWriteFailed);
  EXPECT_EQ(refused.error, ENAMETOOLONG);
  DiscardOutput(&too_long);

  std::string folder = dir_;
  while (folder.size() + 201 < 4066) folder += "/" + std::string(200, 'f');
  fs::create_directories(folder);
  const std::string final_name = folder + "/" + std::string(4092 - folder.size(), 'a');
  ASSERT_LT(final_name.size(), 4096u);
  OutputFile output;
  ASSERT_TRUE(Succeeded(CreateOutputBeside(final_name.c_str(), kOpenInput, &output, Kind())));
  ASSERT_TRUE(Succeeded(WriteAll(&output, "deep", 4)));
  EXPECT_TRUE(Succeeded(CommitOutput(&output)));
  DiscardOutput(&output);
  EXPECT_EQ(ReadFileBytes(final_name), "deep");
  fs::remove_all(dir_ + "/" + std::string(200, 'f'));
}

INSTANTIATE_TEST_SUITE_P(BothForms, OutputFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Nameless" : "Named";
                         });

}  // namespace
}  // namespace tesserine
