// The program with the machine failing under it: a full disk, folders and
// files it may not use, and runs killed part way. Whatever happens, the
// input is untouched, and no file is left under a final name unless it is
// complete.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "program_run.h"
#include "traced_run.h"
#include "test_containers.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::CliTest;
using testing::LastLine;
using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::UnprivilegedCliTest;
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

// A small tmpfs mounted on a folder for one test, unmounted when it ends.
// The test process first moves to a mount namespace of its own, which the
// runs it starts share, so that the mount never shows outside the tests and
// goes with them should they be killed.
struct SmallDisk {
  std::string path;
  bool mounted = false;
  SmallDisk(const std::string& at, const char* size) : path(at) {
    fs::create_directory(path);
    const std::string options = std::string("size=") + size;
    mounted = unshare(CLONE_NEWNS) == 0 &&
              mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              mount("tesserine-test", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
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
  // BB007.txt is left part-written, as after any failed compression; the
  // next compression in that folder rewrites it.
  EXPECT_LE(fs::file_size(Path("disk/BB007.txt")), 100u * 1024);  // what there was room for
  fs::remove(Path("disk/filler"));
  fs::remove(Path("disk/BB007.txt"));

  // The container: 860 KB, beside a 1.9 MB text on the small disk; the pool
  // file goes to the roomy working folder.
  WriteFileBytes(Path("disk/t.txt"), testing::RepeatedRecord(2000000, 5));
  const FileState text = StateOf(Path("disk/t.txt"));
  run = Tesserine("disk/t.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't write file disk/t.txt.QQ: No space left on device");
  EXPECT_EQ(StateOf(Path("disk/t.txt")), text);
  EXPECT_EQ(Files(), (Names{"all.txt", "BB007.txt", "disk", "disk/t.txt"}));

  // The restored text: 2 MB beside its 860 KB container, over an old file.
  fs::remove(Path("disk/t.txt"));
  WriteFileBytes(Path("disk/t.txt.QQ"), testing::MakeContainer(testing::RepeatedRecord(2000000, 5), 7));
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
  EXPECT_EQ(run.out.find("\nSorting "), std::string::npos) << "refused only after the sort";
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
  EXPECT_EQ(run.out.find("\nSorting "), std::string::npos) << "refused only after the sort";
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

// The length of the output-to-be that run `pid` holds open in `folder`: a
// file with no name yet ("<folder>/#<inode> (deleted)" to /proc) or a
// temporary one; -1 while it holds none.
long long OpenOutputLength(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(fds.c_str());
  if (listing == nullptr) return -1;
  long long length = -1;
  while (const dirent* entry = readdir(listing)) {
    const std::string fd = fds + "/" + entry->d_name;
    char target[4096];
    const ssize_t got = readlink(fd.c_str(), target, sizeof target - 1);
    if (got <= 0) continue;
    const std::string path(target, std::size_t(got));
    struct stat facts;
    if ((path.rfind(folder + "/#", 0) == 0 || path.rfind(folder + "/.tesserine-", 0) == 0) &&
        stat(fd.c_str(), &facts) == 0)
      length = facts.st_size;
  }
  closedir(listing);
  return length;
}

// How a child that was to run the program ended before it could.
constexpr int kCannotTrace = 120;
constexpr int kCannotSetUp = 121;

struct Kill {
  bool traced = false;            // false: nothing may trace the program here
  int wait_status = -1;           // of the run; -1 when it did not start
  long long length_at_stop = -1;  // of its output when it was stopped
};

// Runs the program on `arg` in `folder` and kills it with `signal_number`
// as soon as a file it writes reaches `stop_at` bytes, whatever the
// machine's speed. The kernel's limit on the size of a file (RLIMIT_FSIZE)
// refuses the write that would pass `stop_at`, once the part up to the
// limit is written, and sends SIGXFSZ; the run is traced, so the signal
// stops it right there, before its handler runs. SIGXFSZ itself then goes
// on; any other signal replaces it, SIGKILL sent while the run is stopped.
// The child is forked rather than spawned, since it must ask to be traced
// before it starts the program.
Kill KillAtLength(const std::string& binary, const std::string& folder, const std::string& arg,
                  int signal_number, long long stop_at) {
  Kill result;
  rlimit size_limit;
  if (getrlimit(RLIMIT_FSIZE, &size_limit) != 0) return result;
  size_limit.rlim_cur = static_cast<rlim_t>(stop_at);
  const rlimit no_core = {0, 0};  // SIGXFSZ dumps core by default
  char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(arg.c_str()), nullptr};
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {  // only system calls from here to the exec
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigset_t xfsz;
    sigemptyset(&xfsz);
    sigaddset(&xfsz, SIGXFSZ);
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || chdir(folder.c_str()) != 0 ||
        sigaction(SIGXFSZ, &default_action, nullptr) != 0 ||
        sigprocmask(SIG_UNBLOCK, &xfsz, nullptr) != 0 || setrlimit(RLIMIT_CORE, &no_core) != 0 ||
        setrlimit(RLIMIT_FSIZE, &size_limit) != 0)
      _exit(kCannotSetUp);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kCannotTrace);
    execv(binary.c_str(), argv);
    _exit(kCannotSetUp);
  }
  int status = 0;
  // A traced child stops once it has started the program.
  if (waitpid(pid, &status, 0) != pid) return result;
  if (!WIFSTOPPED(status)) {
    result.traced = !(WIFEXITED(status) && WEXITSTATUS(status) == kCannotTrace);
    return result;
  }
  result.traced = true;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL);  // it dies with the tests
  bool stopped = false;
  int deliver = 0;
  for (;;) {
    ptrace(PTRACE_CONT, pid, nullptr, deliver);
    if (waitpid(pid, &status, 0) != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    if (!WIFSTOPPED(status)) break;  // it ended
    deliver = WSTOPSIG(status);
    if (deliver != SIGXFSZ || stopped) continue;  // a signal of its own, or its handler's
    stopped = true;
    result.length_at_stop = OpenOutputLength(pid, folder);
    if (signal_number == SIGKILL) kill(pid, SIGKILL);
    deliver = signal_number == SIGKILL ? 0 : signal_number;
  }
  result.wait_status = status;
  return result;
}

// A run killed while it writes: its input, the output it writes, what the
// output held before, and the lengths of the new output at which it is
// killed.
struct KilledRun {
  std::string what;
  std::string input;
  std::string output;
  Bytes old_output;
  std::vector<long long> stops;
  std::set<std::string> files;  // in the folder afterwards
};

// Killed part way through its write, a run leaves the old file as it was
// and no partial file under any name: the new file has no name until it is
// complete. Where the system has no nameless files, SIGKILL can leave a
// partial temporary file, since nothing can remove it; the signals that a
// run catches leave nothing. A restore writes 70 MB (10,000,000 triads of
// one pool entry) and is killed before its first byte, after it, half way
// and one byte short; a compression writes its 7 KB pool file first and then
// a container of 3.4 MB for 8 MB of text, which it is killed 16 KiB into,
// half way and one byte short.
TEST_F(CliTest, ARunKilledWhileWritingLeavesTheOldFileAndNoPartialOne) {
  constexpr int kTriads = 10000000;
  WriteFileBytes(Path("big.txt.QQ"), testing::LayContainer(7, 7 * kTriads, 7,
                                                           "aaaaaaa" + Bytes(3 * std::size_t(kTriads), '\0')));
  const Bytes text = testing::RepeatedRecord(8000000, 5);
  WriteFileBytes(Path("t.txt"), text);
  const long long restored = 7LL * kTriads;
  const auto container = static_cast<long long>(testing::MakeContainer(text, 7).size());
  const std::vector<KilledRun> runs = {
      {"restore", "big.txt.QQ", "big.txt", "precious",
       {0, 1, restored / 2, restored - 1}, {"big.txt", "big.txt.QQ", "t.txt"}},
      {"compression", "t.txt", "t.txt.QQ", "an old container",
       {16384, container / 2, container - 1}, {"big.txt.QQ", "t.txt", "t.txt.QQ", "BB007.txt"}},
  };
  const bool nameless = testing::NamelessFilesWork(dir_);

  for (const KilledRun& run : runs) {
    const FileState input = StateOf(Path(run.input));
    for (const int signal_number : {SIGXFSZ, SIGTERM, SIGKILL}) {
      for (const long long stop_at : run.stops) {
        const std::string what = run.what + ", signal " + std::to_string(signal_number) +
                                 ", " + std::to_string(stop_at) + " bytes in";
        WriteFileBytes(Path(run.output), run.old_output);
        const FileState old_output = StateOf(Path(run.output));
        const Kill kill = KillAtLength(binary_, dir_, run.input, signal_number, stop_at);
        if (!kill.traced) GTEST_SKIP() << "the program can't be traced here";
        ASSERT_NE(kill.wait_status, -1) << what << ": the run did not start";
        EXPECT_EQ(kill.length_at_stop, stop_at) << what << ": not stopped in the output's write";
        EXPECT_TRUE(WIFSIGNALED(kill.wait_status) && WTERMSIG(kill.wait_status) == signal_number)
            << what << ": wait status " << kill.wait_status;
        std::set<std::string> left = Files();
        for (const std::string& name : Files()) {
          if (name.rfind(".tesserine-", 0) != 0) continue;
          EXPECT_TRUE(signal_number == SIGKILL && !nameless) << what << ": " << name << " left";
          std::filesystem::remove(Path(name));
          left.erase(name);
        }
        EXPECT_EQ(left, run.files) << what;
        EXPECT_EQ(StateOf(Path(run.output)), old_output)
            << what << ": " << fs::file_size(Path(run.output)) << " bytes";
        EXPECT_EQ(StateOf(Path(run.input)), input) << what;
      }
    }
    std::filesystem::remove(Path(run.output));
  }
}

// When a traced run's input is cut short: as the mapping of the container
// returns, or once the program has checked the file's length after it.
enum class CutWhen { kAtTheMapping, kAfterTheCheck };

// The moment `when` names, told from the run's system calls.
std::function<bool(const testing::CallStop&)> MomentOfCut(CutWhen when) {
  return [when, call = std::uint64_t{0}, populating = false,
          mapped = false](const testing::CallStop& stop) mutable {
    if (stop.entry) {
      call = stop.number;
      // A mapping of a file that brings its pages in: the container's.
      populating = call == SYS_mmap && (stop.args[3] & MAP_POPULATE) != 0 &&
                   static_cast<int>(stop.args[4]) >= 0;
      return false;
    }
    const bool checked = mapped && (call == SYS_fstat || call == SYS_newfstatat);
    mapped = mapped || populating;
    return when == CutWhen::kAtTheMapping ? populating : checked;
  };
}

// A container cut short by someone else while the restore maps it. Cut
// before the program has checked the mapped file's length, it is read
// instead, found short, and reported as changed; cut after, the lost pages
// raise SIGBUS, which stops the run with a message and status 1, and a cut
// within the last page is found by the file's length before the output is
// named. Every way no output is left, under its name or as a temporary
// file.
TEST_F(CliTest, AContainerCutShortWhileMappedStopsTheRunWithNothingLeft) {
  constexpr int kTriads = 2000000;
  const Bytes container = testing::LayContainer(
      7, 7 * kTriads, 7, "aaaaaaa" + Bytes(3 * std::size_t(kTriads), '\0'));
  const std::string out = dir_ + ".out";
  const std::string err = dir_ + ".err";
  const char kChanged[] = "Tesserine: big.txt.QQ: it was cut short or changed while in use\n";
  const struct {
    CutWhen when;
    off_t cut_to;
    const char* last_line;
    const char* reason;  // all of standard error
  } cases[] = {
      {CutWhen::kAtTheMapping, 4096,
       "Tesserine: The input file big.txt.QQ was cut short or changed while in use; no output"
       " was written.", kChanged},
      {CutWhen::kAfterTheCheck, 4096,
       "Tesserine: The input file was cut short or could not be read while in use.",
       "Tesserine: big.txt.QQ: it was cut short or could not be read while mapped\n"},
      // Within the last page: the lost bytes read as zeros, no SIGBUS comes,
      // and only the file's length tells, once the text is rebuilt.
      {CutWhen::kAfterTheCheck, static_cast<off_t>(container.size() - 1),
       "Tesserine: The input file big.txt.QQ was cut short or changed while in use; no output"
       " was written.", kChanged},
  };
  for (const auto& c : cases) {
    WriteFileBytes(Path("big.txt.QQ"), container);
    bool cut = false;
    // The cut waits for the run to let its lease go, where it holds one.
    const testing::TracedRun run = testing::RunTracedAndAct(
        {binary_, dir_, "big.txt.QQ", out, static_cast<uid_t>(-1), err}, MomentOfCut(c.when),
        [&](testing::ActDone& done) {
          cut = truncate(Path("big.txt.QQ").c_str(), c.cut_to) == 0;
          done = true;
        });
    if (!run.traced) GTEST_SKIP() << "the program can't be traced here";
    ASSERT_TRUE(run.acted) << "the restore read the container without mapping it";
    ASSERT_TRUE(cut) << "the container could not be cut short";
    const int status = run.wait_status;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    const Bytes printed = ReadFileBytes(out);
    EXPECT_EQ(LastLine(printed), c.last_line);
    EXPECT_NE(printed.find("BBs pool size: 7\n"), Bytes::npos) << "the lines before it are lost";
    EXPECT_EQ(ReadFileBytes(err), c.reason);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    // Where files can have no name, the output never had one to leave.
    EXPECT_EQ(Files(), Names{"big.txt.QQ"});
  }
}

}  // namespace
}  // namespace tesserine
