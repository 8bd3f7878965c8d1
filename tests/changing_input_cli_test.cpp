// The program's input changed under it by a neighbour, at the worst moment:
// a container rewritten in place while it is restored, a folder of the
// input's path swapped between the open and the output. Each run is traced
// and stopped at that moment, so the window is hit every time. No run gives
// a wrong text with success, and no output lands anywhere but beside the
// file that was read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_containers.h"
#include "traced_run.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing::ActDone;
using testing::Bytes;
using testing::CallStop;
using testing::CliTest;
using testing::UnprivilegedCliTest;
using testing::LastLine;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

using Names = std::set<std::string>;

constexpr int kTriads = 2000000;
constexpr std::int32_t kOrder = 7;

// A container of kTriads blocks, each of the pool's entry `entry`, with a
// pool of `entries` entries "aaaaaaa", "bbbbbbb", ... and `triads` triads.
Bytes RunOfOneEntry(int entries, int triads, std::uint8_t entry) {
  Bytes payload;
  for (int i = 0; i < entries; ++i) payload += Bytes(kOrder, static_cast<char>('a' + i));
  for (int i = 0; i < triads; ++i) payload += Bytes{static_cast<char>(entry), '\0', '\0'};
  return testing::LayContainer(kOrder, kOrder * triads, kOrder * entries, payload);
}

// The container restored, and two others of its very length to write over
// it: the same fields with other triads, and other fields (a longer pool,
// seven triads fewer).
const Bytes kOld = RunOfOneEntry(2, kTriads, 0);
const Bytes kSameFields = RunOfOneEntry(2, kTriads, 1);
const Bytes kOtherFields = RunOfOneEntry(5, kTriads - 7, 4);

const char kChangedLine[] =
    "Tesserine: The input file big.txt.QQ was cut short or changed while in use; no output was"
    " written.";

// The moments of a restore at which the container is changed, told from
// its system calls. The container's reads come in this order: its last
// block (the stream's seek to the end, which measures it), its first block
// (the header and the fields), then, where it is not mapped, the pool and
// then the triads.
enum class Moment {
  kFieldsRead,      // the read of the header and the fields has returned
  kPayloadMapped,   // the mapping of the container has returned
  kPayloadReading,  // the read of the pool has returned, the triads' not begun
  kTextWritten,     // the rebuilt text's first bytes go to the output
};

const char* NameOf(Moment moment) {
  switch (moment) {
    case Moment::kFieldsRead: return "as the fields are read";
    case Moment::kPayloadMapped: return "as the payload is mapped";
    case Moment::kPayloadReading: return "while the payload is read";
    case Moment::kTextWritten: return "as the text is written";
  }
  return "";
}

// Whether `fd` of run `pid` is open on the file at `path`: the same device
// and inode, however either is named.
bool OpensTheFile(pid_t pid, std::int64_t fd, const std::string& path) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  struct stat open_file, named;
  return stat(link.c_str(), &open_file) == 0 && stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// The tracer's test for `moment` in a run whose container is `container`.
std::function<bool(const CallStop&)> At(Moment moment, const std::string& container) {
  return [=, call = std::uint64_t{0}, fd = std::int64_t{-1}, args = std::uint64_t{0},
          flags = std::uint64_t{0}, reads = 0](const CallStop& stop) mutable {
    if (stop.entry) {
      call = stop.number;
      args = stop.args[0];
      flags = stop.args[3];
      return false;
    }
    if (call == SYS_openat && fd < 0 && stop.result >= 0 &&
        OpensTheFile(stop.pid, stop.result, container))
      fd = stop.result;
    if (fd < 0) return false;
    if (call == SYS_read && static_cast<std::int64_t>(args) == fd && stop.result > 0) ++reads;
    switch (moment) {
      case Moment::kFieldsRead: return reads == 2 && call == SYS_read;
      case Moment::kPayloadMapped: return call == SYS_mmap && (flags & MAP_POPULATE) != 0;
      case Moment::kPayloadReading: return reads == 3 && call == SYS_read;
      case Moment::kTextWritten:
        return call == SYS_write && static_cast<std::int64_t>(args) > 2 &&
               static_cast<std::int64_t>(args) != fd;
    }
    return false;
  };
}

// Writes `bytes` over the file at `path` in place, as one write, in the
// way an editor or a careless script would: same inode, no truncation. The
// open waits for the run to let its lease go, where it holds one.
void RewriteInPlace(const std::string& path, const Bytes& bytes, ActDone& done, bool* rewritten) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  done = true;  // the write itself waits for nobody
  *rewritten = fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), 0) ==
                              static_cast<ssize_t>(bytes.size());
  if (fd >= 0) close(fd);
}

// Names in a folder.
Names FilesIn(const std::string& folder) {
  Names names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// `moment`, in a run whose mapping of its container fails: the tracer
// hands the call an invalid descriptor, so the run reads the container
// into its pool buffer instead, still under its lease. `*refused` tells
// whether that was done.
std::function<bool(const CallStop&)> WithMappingRefused(std::function<bool(const CallStop&)> moment,
                                                        bool* refused) {
  return [moment, refused](const CallStop& stop) {
    if (stop.entry && stop.number == SYS_mmap && (stop.args[3] & MAP_POPULATE) != 0 &&
        static_cast<int>(stop.args[4]) >= 0)
      *refused =
          testing::ReplaceCallArgument(stop.pid, 4, static_cast<std::uint64_t>(-1)) || *refused;
    return moment(stop);
  };
}

// The container laid afresh for a run: kOld, readable by all, and last
// modified an hour ago, so that any write moves its modification time
// however coarse the file system's clock.
void LayOldContainer(const std::string& container) {
  WriteFileBytes(container, kOld);
  chmod(container.c_str(), 0644);
  const timespec an_hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  utimensat(AT_FDCWD, container.c_str(), an_hour_ago, 0);
}

// What a restore of big.txt.QQ in `dir` did, with `act` run at `when`.
struct ActedRestore {
  testing::TracedRun run;
  std::string last_line;  // of its standard output
  Names files;            // in `dir` afterwards
};

ActedRestore RestoreActingAt(const std::string& binary, const std::string& dir, uid_t user,
                             const std::function<bool(const CallStop&)>& when,
                             const std::function<void(ActDone&)>& act) {
  const std::string out = dir + ".out";
  ActedRestore restore;
  restore.run = testing::RunTracedAndAct({binary, dir, "big.txt.QQ", out, user}, when, act);
  restore.last_line = LastLine(ReadFileBytes(out));
  restore.files = FilesIn(dir);
  fs::remove(out);
  return restore;
}

// The refusal: status 1, the changed line, nothing left but the container.
void ExpectRefused(const ActedRestore& restore, const std::string& what) {
  EXPECT_FALSE(restore.run.timed_out) << what;
  const int status = restore.run.wait_status;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << what << ": " << status;
  EXPECT_EQ(restore.last_line, kChangedLine) << what;
  EXPECT_EQ(restore.files, Names{"big.txt.QQ"}) << what;
}

// The rewrite at each moment, with the same fields and with other ones:
// every run is refused.
void ExpectEveryRewriteRefused(const std::string& binary, const std::string& dir, uid_t user,
                               const std::vector<Moment>& moments, bool refuse_mapping = false) {
  const std::string container = dir + "/big.txt.QQ";
  for (const Moment moment : moments) {
    for (const Bytes* replacement : {&kSameFields, &kOtherFields}) {
      const std::string what = std::string(NameOf(moment)) +
                               (replacement == &kSameFields ? ", same fields" : ", other fields");
      LayOldContainer(container);
      bool rewritten = false;
      bool mapping_refused = false;
      auto when = At(moment, container);
      if (refuse_mapping) when = WithMappingRefused(when, &mapping_refused);
      const ActedRestore restore = RestoreActingAt(binary, dir, user, when, [&](ActDone& done) {
        RewriteInPlace(container, *replacement, done, &rewritten);
      });
      if (!restore.run.traced) GTEST_SKIP() << "the program can't be traced here";
      if (refuse_mapping && !mapping_refused) GTEST_SKIP() << "no way to refuse the mapping here";
      ASSERT_TRUE(restore.run.acted) << what << ": the moment never came";
      ASSERT_TRUE(rewritten) << what;
      ExpectRefused(restore, what);
    }
  }
}

// The run's own file: the owner, or root, holds a lease on it; the
// mapping shows the rewrite at once, and the broken lease refuses it. So
// it does where the file can't be mapped and is read instead.
TEST_F(CliTest, AContainerRewrittenInPlaceWhileRestoredIsRefused) {
  ExpectEveryRewriteRefused(binary_, dir_, static_cast<uid_t>(-1),
                            {Moment::kFieldsRead, Moment::kPayloadMapped, Moment::kTextWritten});
}

TEST_F(CliTest, AContainerRewrittenWhileReadUnderALeaseIsRefused) {
  ExpectEveryRewriteRefused(binary_, dir_, static_cast<uid_t>(-1),
                            {Moment::kPayloadReading, Moment::kTextWritten}, true);
}

// Another user's container, which gives no lease: it is read, not mapped,
// and compared with the file again before the text takes its name.
TEST_F(UnprivilegedCliTest, AnotherUsersContainerRewrittenWhileRestoredIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "the container must be another user's: root only";
  ExpectEveryRewriteRefused(binary_, dir_, 65534,
                            {Moment::kFieldsRead, Moment::kPayloadReading, Moment::kTextWritten});
}


// A neighbour who opens the container for writing and closes it again,
// writing nothing: only the lease hears of it, and the restore is refused,
// since nothing else could tell whether a write came in between.
TEST_F(CliTest, AContainerOpenedForWritingWhileRestoredIsRefused) {
  const std::string container = Path("big.txt.QQ");
  LayOldContainer(container);
  bool opened = false;
  const ActedRestore restore = RestoreActingAt(
      binary_, dir_, static_cast<uid_t>(-1), At(Moment::kPayloadMapped, container),
      [&](ActDone& done) {
        const int fd = open(container.c_str(), O_WRONLY | O_CLOEXEC);
        opened = fd >= 0;
        if (opened) close(fd);
        done = true;
      });
  if (!restore.run.traced) GTEST_SKIP() << "the program can't be traced here";
  ASSERT_TRUE(restore.run.acted) << "the container was never mapped: no lease here?";
  ASSERT_TRUE(opened);
  ExpectRefused(restore, "opened for writing");
}

// A container that somebody holds open for writing as the restore begins,
// and that the run could lease otherwise: the kernel refuses the lease, and
// the restore refuses the container, reading nothing of it. Such a writer's
// stores through a shared mapping move no time, and could tear the copy
// so that both of the restore's reads agree.
TEST_F(CliTest, AContainerOpenForWritingAsTheRestoreBeginsIsRefused) {
  const std::string container = Path("big.txt.QQ");
  LayOldContainer(container);
  const int writer = open(container.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const testing::ProgramRun run = Tesserine("big.txt.QQ");
  close(writer);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), kChangedLine);
  EXPECT_EQ(run.out.find("BBs order:"), std::string::npos) << "the fields were read";
  EXPECT_EQ(Files(), Names{"big.txt.QQ"});
}

// Without a lease, a change that leaves the file's times as they were: a
// writer holds a page of the container mapped, already written and still
// dirty, and writes into it again once the restore has read it, which
// moves neither time. Only the compare with the copy the restore read can
// tell, and the restore is refused. The container is root's, so the run,
// as nobody, may hold no lease.
TEST_F(UnprivilegedCliTest, AChangeThatLeavesTheFileTimesIsFoundByTheCompare) {
  if (geteuid() != 0) GTEST_SKIP() << "the container must be another user's: root only";
  const std::string container = Path("big.txt.QQ");
  LayOldContainer(container);
  const int fd = open(container.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* shared = mmap(nullptr, kOld.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* bytes = static_cast<volatile unsigned char*>(shared);
  const std::size_t first_triad = 279 + 2 * kOrder;  // the pool holds two entries
  bytes[first_triad] = 0;  // the page written once: dirty from now on
  struct stat before;
  ASSERT_EQ(fstat(fd, &before), 0);
  bool times_kept = false;
  const ActedRestore restore = RestoreActingAt(
      binary_, dir_, 65534, At(Moment::kTextWritten, container),
      [&](ActDone& done) {
        bytes[first_triad] = 1;  // the second entry: another text
        struct stat after;
        times_kept = fstat(fd, &after) == 0 && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                     after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                     after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                     after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
        done = true;
      });
  munmap(shared, kOld.size());
  close(fd);
  if (!restore.run.traced) GTEST_SKIP() << "the program can't be traced here";
  ASSERT_TRUE(restore.run.acted) << "the text was never written";
  if (!times_kept) GTEST_SKIP() << "the page was written back in between, and its times moved";
  ExpectRefused(restore, "a dirty page written again");
}

// The input's path goes through a link that a neighbour turns round, from
// the folder holding the file read to the victim's private one, the moment
// the input has been opened. The output lands beside the file read, and
// nothing is written into the folder the link leads to afterwards: a
// restore, and a compression.
TEST_F(CliTest, AFolderSwappedAfterTheOpenLeavesTheOutputBesideTheFileRead) {
  const Bytes text_a = testing::EnglishLikeText(20000, 1);
  const Bytes text_b = testing::EnglishLikeText(20000, 2);
  const struct {
    const char* what;
    const char* input;  // in both folders
    Bytes bytes_a, bytes_b;
    const char* output;
    Bytes expected;  // in folder a
    int status;
  } cases[] = {
      {"restore", "x.QQ", testing::MakeContainer(text_a, 7), testing::MakeContainer(text_b, 7), "x",
       text_a, 255},
      {"compression", "t.txt", text_a, text_b, "t.txt.QQ", testing::MakeContainer(text_a, 7), 0},
  };
  for (const auto& c : cases) {
    fs::create_directory(Path("a"));
    fs::create_directory(Path("b"));
    chmod(Path("b").c_str(), 0700);
    WriteFileBytes(Path("a/") + c.input, c.bytes_a);
    WriteFileBytes(Path("b/") + c.input, c.bytes_b);
    fs::create_directory_symlink("a", Path("link"));
    const std::string opened = Path("a/") + c.input;
    const testing::TracedRun run = testing::RunTracedAndAct(
        {binary_, dir_, std::string("link/") + c.input, dir_ + ".out"},
        [&, call = std::uint64_t{0}](const CallStop& stop) mutable {
          if (stop.entry) call = stop.number;
          return !stop.entry && call == SYS_openat && stop.result >= 0 &&
                 OpensTheFile(stop.pid, stop.result, opened);
        },
        [&](ActDone& done) {
          fs::create_directory_symlink("b", Path("link.new"));
          fs::rename(Path("link.new"), Path("link"));
          done = true;
        });
    if (!run.traced) GTEST_SKIP() << "the program can't be traced here";
    ASSERT_TRUE(run.acted) << c.what << ": the input was never opened";
    EXPECT_FALSE(run.timed_out) << c.what;
    EXPECT_TRUE(WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == c.status)
        << c.what << ": " << run.wait_status;
    EXPECT_EQ(ReadFileBytes(Path("a/") + c.output), c.expected) << c.what;
    EXPECT_EQ(FilesIn(Path("b")), Names{c.input}) << c.what;
    EXPECT_EQ(ReadFileBytes(Path("b/") + c.input), c.bytes_b) << c.what;
    fs::remove_all(Path("a"));
    fs::remove_all(Path("b"));
    fs::remove(Path("link"));
    fs::remove(dir_ + ".out");
  }
}

}  // namespace
}  // namespace tesserine
