// The program with the machine failing under it: a full disk, folders and
// files it may not use, and runs killed part way. Whatever happens, the
// input is untouched, and no file is left under a final name unless it is
// complete.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_containers.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::CliTest;
using testing::LastLine;
using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

using Names = std::set<std::string>;

// A file's bytes and the time it was last changed, to show it untouched.
struct FileState {
  Bytes bytes;
  long long changed_ns = -1;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
  FileState state{ReadFileBytes(path)};
  struct stat facts;
  if (stat(path.c_str(), &facts) == 0)
    state.changed_ns = facts.st_mtim.tv_sec * 1000000000LL + facts.st_mtim.tv_nsec;
  return state;
}

// 1,000 distinct bytes over and over: few distinct blocks, and a container
// of three sevenths of the text.
Bytes PeriodicText(std::size_t length) {
  const Bytes period = testing::AllByteValues(1000, 5);
  Bytes text;
  while (text.size() < length) text += period;
  text.resize(length);
  return text;
}

// A small tmpfs mounted on a folder for one test, unmounted when it ends.
struct SmallDisk {
  std::string path;
  bool mounted = false;
  SmallDisk(const std::string& at, const char* size) : path(at) {
    fs::create_directory(path);
    const std::string options = std::string("size=") + size;
    mounted = mount("tesserine-test", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

TEST_F(CliTest, AFullDiskStopsEveryWriteWithNothingLeft) {
  // Root only, and only where the tests may mount: a fresh folder's disk.
  const SmallDisk disk(Path("disk"), "2500k");
  if (!disk.mounted) GTEST_SKIP() << "can't mount a tmpfs here (not root, or no right to mount)";

  // The pool file: 2.1 MB for this text, in a working folder with 100 KB free.
  WriteFileBytes(Path("disk/filler"), Bytes(2400 * 1024, 'f'));
  WriteFileBytes(Path("all.txt"), testing::AllByteValues(300000, 4));
  const FileState all = StateOf(Path("all.txt"));
  ProgramRun run = Shell("cd disk && exec '" + binary_ + "' ../all.txt 2>&1");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't write file BB007.txt: No space left on device");
  EXPECT_EQ(StateOf(Path("all.txt")), all);
  EXPECT_FALSE(fs::exists(Path("all.txt.QQ")));
  fs::remove(Path("disk/filler"));
  fs::remove(Path("disk/BB007.txt"));

  // The container: 860 KB, beside a 1.9 MB text on the small disk; the pool
  // file goes to the roomy working folder.
  WriteFileBytes(Path("disk/t.txt"), PeriodicText(2000000));
  const FileState text = StateOf(Path("disk/t.txt"));
  run = Tesserine("disk/t.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't write file disk/t.txt.QQ: No space left on device");
  EXPECT_EQ(StateOf(Path("disk/t.txt")), text);
  EXPECT_EQ(Files(), (Names{"all.txt", "BB007.txt", "disk", "disk/t.txt"}));

  // The restored text: 2 MB beside its 860 KB container, over an old file.
  fs::remove(Path("disk/t.txt"));
  WriteFileBytes(Path("disk/t.txt.QQ"), testing::MakeContainer(PeriodicText(2000000), 7));
  WriteFileBytes(Path("disk/t.txt"), "precious");
  const FileState container = StateOf(Path("disk/t.txt.QQ"));
  const FileState old = StateOf(Path("disk/t.txt"));
  run = Tesserine("disk/t.txt.QQ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't write file disk/t.txt: No space left on device");
  EXPECT_EQ(StateOf(Path("disk/t.txt.QQ")), container);
  EXPECT_EQ(StateOf(Path("disk/t.txt")), old);
  EXPECT_EQ(Files(), (Names{"all.txt", "BB007.txt", "disk", "disk/t.txt", "disk/t.txt.QQ"}));
}

// Folders and files that the user may not use. Root may use anything, so a
// root run takes the identity of nobody through setpriv.
class UnprivilegedCliTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (geteuid() != 0) return;
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
    as_user_ = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    chmod(dir_.c_str(), 0777);
    // A copy the other user can reach, wherever the build tree lies.
    bin_dir_ = testing::MakeTemporaryFolder("bin");
    chmod(bin_dir_.c_str(), 0755);
    binary_ = bin_dir_ + "/tesserine";
    fs::copy_file(TESSERINE_BINARY, binary_);
  }
  void TearDown() override {
    if (!bin_dir_.empty()) fs::remove_all(bin_dir_);
    CliTest::TearDown();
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

TEST_F(UnprivilegedCliTest, FoldersThatMayNotBeWrittenAreReportedAndNothingChanges) {
  // The text's folder may not be written: no container.
  fs::create_directory(Path("in.d"));
  WriteFileBytes(Path("in.d/t.txt"), "abcdefgabcdefgXY");
  SetWritable("in.d", false);
  const FileState text = StateOf(Path("in.d/t.txt"));
  ProgramRun run = AsUser("in.d/t.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't open file in.d/t.txt.QQ ");
  EXPECT_EQ(StateOf(Path("in.d/t.txt")), text);
  fs::remove(Path("BB007.txt"));  // the census ran in the writable working folder
  EXPECT_EQ(Files(), (Names{"in.d", "in.d/t.txt"}));

  // The container's folder may not be written: no restored text.
  SetWritable("in.d", true);
  fs::remove(Path("in.d/t.txt"));
  WriteFileBytes(Path("in.d/t.txt.QQ"), testing::MakeContainer("abcdefgabcdefgXY", 7));
  SetWritable("in.d", false);
  const FileState container = StateOf(Path("in.d/t.txt.QQ"));
  run = AsUser("in.d/t.txt.QQ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't open file in.d/t.txt ");
  EXPECT_EQ(StateOf(Path("in.d/t.txt.QQ")), container);
  EXPECT_EQ(Files(), (Names{"in.d", "in.d/t.txt.QQ"}));
  SetWritable("in.d", true);

  // The working folder may not be written: no BB007.txt, and so no container.
  WriteFileBytes(Path("t.txt"), "abcdefgabcdefgXY");
  const FileState other = StateOf(Path("t.txt"));
  fs::create_directory(Path("work"));
  SetWritable("work", false);
  run = AsUser("../t.txt", "cd work &&");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't create file BB007.txt");
  EXPECT_EQ(StateOf(Path("t.txt")), other);
  EXPECT_EQ(Files(), (Names{"in.d", "in.d/t.txt.QQ", "t.txt", "work"}));
  SetWritable("work", true);
}

TEST_F(UnprivilegedCliTest, InputsThatMayNotBeReadAreReportedUntouched) {
  WriteFileBytes(Path("t.txt"), "abcdefgabcdefgXY");
  WriteFileBytes(Path("t.txt.QQ"), testing::MakeContainer("abcdefgabcdefgXY", 7));
  for (const std::string name : {"t.txt", "t.txt.QQ"}) {
    chmod(Path(name).c_str(), 0200);  // the owner may write it, nobody may read it
    const FileState before = StateOf(Path(name));
    const ProgramRun run = AsUser(name);
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(LastLine(run.out), "Tesserine: Can't open file " + name + " ") << name;
    EXPECT_EQ(StateOf(Path(name)), before) << name;
    EXPECT_EQ(Files(), (Names{"t.txt", "t.txt.QQ"})) << name;
  }
}

TEST_F(UnprivilegedCliTest, AnOutputTheUserMayNotWriteIsNotReplaced) {
  testing::WriteFileBytes(Path("notes.txt.QQ"), testing::ReadFileBytes(testing::kSampleContainer));
  testing::WriteFileBytes(Path("notes.txt"), "read-only");
  chmod(Path("notes.txt").c_str(), 0444);
  const ProgramRun run = AsUser("notes.txt.QQ");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't open file notes.txt ");
  EXPECT_EQ(testing::ReadFileBytes(Path("notes.txt")), "read-only");
  EXPECT_EQ(Files(), (Names{"notes.txt", "notes.txt.QQ"}));
}

// Starts the program on `arg` in `folder`, its output thrown away.
pid_t StartProgram(const std::string& binary, const std::string& folder, const std::string& arg) {
  char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(arg.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Whether run `pid` holds its output-to-be open in `folder`: a file with no
// name yet ("<folder>/#<inode> (deleted)" to /proc) or a temporary one.
bool HoldsOutputOpen(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return false;
  bool holds = false;
  while (const dirent* entry = readdir(listing)) {
    char target[4096];
    const ssize_t length =
        readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string path(target, std::size_t(length));
    holds = holds || (path.rfind(folder + "/#", 0) == 0 ||
                      path.rfind(folder + "/.tesserine-", 0) == 0);
  }
  closedir(listing);
  return holds;
}

// Runs the program on `arg` and sends it `signal_number` `delay` after it
// opened its output; returns the wait status.
int KillWhileWriting(const std::string& binary, const std::string& folder,
                     const std::string& arg, int signal_number, std::chrono::microseconds delay) {
  const pid_t pid = StartProgram(binary, folder, arg);
  if (pid < 0) return -1;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int wait_status = 0;
  while (!HoldsOutputOpen(pid, folder)) {
    if (waitpid(pid, &wait_status, WNOHANG) == pid) return wait_status;  // it ended first
    if (std::chrono::steady_clock::now() > give_up) break;
    usleep(100);
  }
  usleep(static_cast<useconds_t>(delay.count()));
  kill(pid, signal_number);
  waitpid(pid, &wait_status, 0);
  return wait_status;
}

constexpr int kKillSignals[] = {SIGTERM, SIGKILL};
constexpr int kKillDelaysMs[] = {0, 5, 20, 50, 100, 200};

// Killed at any moment of its write, a restore leaves the old file or the
// whole new one, and nothing else: the new text has no name until it is
// complete. 10,000,000 triads of one pool entry give 70 MB to rebuild and
// write, about a tenth of a second.
TEST_F(CliTest, ARestoreKilledWhileWritingLeavesTheOldFileOrTheWholeNewOne) {
  constexpr int kTriads = 10000000;
  const Bytes container =
      testing::LayContainer(7, 7 * kTriads, 7, "aaaaaaa" + Bytes(3 * std::size_t(kTriads), '\0'));
  WriteFileBytes(Path("big.txt.QQ"), container);
  const FileState input = StateOf(Path("big.txt.QQ"));
  const Bytes whole(7 * std::size_t(kTriads), 'a');
  for (const int signal_number : kKillSignals) {
    for (const int delay : kKillDelaysMs) {
      const std::string what = "signal " + std::to_string(signal_number) + " after " +
                               std::to_string(delay) + " ms";
      WriteFileBytes(Path("big.txt"), "precious");
      const int status = KillWhileWriting(binary_, dir_, "big.txt.QQ", signal_number,
                                          std::chrono::milliseconds(delay));
      EXPECT_EQ(Files(), (Names{"big.txt", "big.txt.QQ"})) << what;
      const Bytes left = ReadFileBytes(Path("big.txt"));
      EXPECT_TRUE(left == "precious" || left == whole) << what << ": " << left.size() << " bytes";
      EXPECT_EQ(StateOf(Path("big.txt.QQ")), input) << what;
      if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), signal_number) << what;
    }
  }
}

// The same for a compression, killed while it searches and writes its
// container: the old container stays, or the whole new one is there.
TEST_F(CliTest, ACompressionKilledWhileWritingLeavesTheOldContainerOrTheWholeNewOne) {
  const Bytes text = PeriodicText(8000000);
  WriteFileBytes(Path("t.txt"), text);
  const FileState input = StateOf(Path("t.txt"));
  const Bytes whole = testing::MakeContainer(text, 7);
  for (const int signal_number : kKillSignals) {
    for (const int delay : kKillDelaysMs) {
      const std::string what = "signal " + std::to_string(signal_number) + " after " +
                               std::to_string(delay) + " ms";
      WriteFileBytes(Path("t.txt.QQ"), "an old container");
      const int status = KillWhileWriting(binary_, dir_, "t.txt", signal_number,
                                          std::chrono::milliseconds(delay));
      EXPECT_EQ(Files(), (Names{"t.txt", "t.txt.QQ", "BB007.txt"})) << what;
      const Bytes left = ReadFileBytes(Path("t.txt.QQ"));
      EXPECT_TRUE(left == "an old container" || left == whole)
          << what << ": " << left.size() << " bytes";
      EXPECT_EQ(StateOf(Path("t.txt")), input) << what;
      if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), signal_number) << what;
    }
  }
}

}  // namespace
}  // namespace tesserine
