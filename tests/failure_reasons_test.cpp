// The reason line on standard error: every failure's message on standard
// output is followed by exactly one line there that says why, for a user
// who sent standard output away; a run that succeeds adds nothing there.
// Where both streams go to one file the message already stands in it, and
// the file holds just what standard output alone holds. Standard output
// and the status stay those of the message.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <string>

#include "formats/container.h"
#include "program_run.h"
#include "test_containers.h"

namespace tesserine {
namespace {

using testing::Bytes;
using testing::LastLine;
using testing::ProgramRun;

const std::string kSample = "'" + testing::kSampleText + "'";
const std::string kSampleContainer = "'" + testing::kSampleContainer + "'";
const std::string kSmallText = "printf abcdefgabcdefgXY > ";
// A text's name that its folder takes, but not with ".QQ" after it.
const std::string kLongLeaf = std::string(253, 'n');
// A name of 4,096 bytes, one past the longest path the program opens.
const std::string kLongestPath = std::string(4096, 'p');

// A run's output with its clock readings and rates as "#": two runs of the
// same failure print the same lines, but not the same times.
std::string WithoutTimes(const std::string& out) {
  static const std::regex kTimed("[0-9]+ clocks");
  return std::regex_replace(out, kTimed, "# clocks");
}

// One failure as a user meets it: how it is brought about and what it
// prints.
struct Failing {
  const char* what;
  std::function<void()> prepare;  // in the emptied folder, before each run
  std::string before;             // shell text just before the program, e.g. a cd
  std::string args;
  std::string launcher;           // runs the program as another user, or ""
  int status;
  std::string last_line;  // of standard output
  std::string reason;     // all of standard error, where it is a file of its own
};

class FailureReasonsTest : public testing::UnprivilegedCliTest {
 protected:
  // Unlike its base, the table runs without another user; only the rows
  // that need one are then skipped.
  void SetUp() override {
    CliTest::SetUp();
    other_user_ = TakeAnotherUser();
  }

  void TearDown() override {
    std::filesystem::remove(OutPath());
    std::filesystem::remove(BothPath());
    UnprivilegedCliTest::TearDown();
  }

  // What a row left, restrictive modes included, goes before the next.
  void EmptyFolder() const { Shell("chmod -R u+rwX . && rm -rf -- * .[!.]*"); }

  // Files beside the folder, where they add nothing to the folder's files.
  std::string OutPath() const { return dir_ + ".stdout"; }
  std::string BothPath() const { return dir_ + ".both"; }

  // The program with standard output in one file and standard error in
  // another; `launcher` runs it as another user where given.
  ProgramRun RunApart(const std::string& args, const std::string& before,
                      const std::string& launcher) const {
    ProgramRun run = Shell(before + " exec " + launcher + " '" + binary_ + "' " + args + " >'" +
                           OutPath() + "' 2>'" + ErrorsPath() + "'");
    run.out = testing::ReadFileBytes(OutPath());
    run.err = testing::ReadFileBytes(ErrorsPath());
    return run;
  }

  // The program with both streams in one file, as with `>log 2>&1`.
  ProgramRun RunTogether(const std::string& args, const std::string& before,
                         const std::string& launcher) const {
    ProgramRun run = Shell(before + " exec " + launcher + " '" + binary_ + "' " + args + " >'" +
                           BothPath() + "' 2>&1");
    run.out = testing::ReadFileBytes(BothPath());
    return run;
  }

  // The failure run twice, the folder prepared afresh for each: its
  // streams apart, for the status, the message and the one reason line;
  // then both streams in one file, which holds exactly what standard
  // output held alone.
  void ExpectOneReasonApartNoneTogether(const Failing& f) const {
    EmptyFolder();
    f.prepare();
    const ProgramRun apart = RunApart(f.args, f.before, f.launcher);
    EmptyFolder();
    f.prepare();
    const ProgramRun together = RunTogether(f.args, f.before, f.launcher);
    EXPECT_EQ(apart.status, f.status) << f.what;
    EXPECT_EQ(LastLine(apart.out), f.last_line) << f.what;
    EXPECT_EQ(apart.err, f.reason) << f.what;
    EXPECT_EQ(together.status, f.status) << f.what << ", both streams in one file";
    EXPECT_EQ(WithoutTimes(together.out), WithoutTimes(apart.out))
        << f.what << ", both streams in one file";
  }

  bool other_user_ = false;
};

TEST_F(FailureReasonsTest, EachFailureIsFollowedByOneReasonOnStandardError) {
  struct Case {
    const char* what;
    std::string prepare;  // shell commands run in the test's folder first
    std::string before;   // shell text just before the program, e.g. a cd
    std::string args;
    bool as_other_user;   // root may read and write anything
    bool limits_memory;   // under AddressSanitizer's reservations nothing would start
    std::string last_line;  // of standard output
    std::string reason;     // all of standard error
  };
  const Case cases[] = {
      {"a missing file", "", "", "absent.txt", false, false,
       "Tesserine: Can't open file absent.txt ", "Tesserine: absent.txt: No such file or directory\n"},
      {"an option, which is a file name", "", "", "--help", false, false,
       "Tesserine: Can't open file --help ", "Tesserine: --help: No such file or directory\n"},
      {"a folder", "mkdir folder", "", "folder", false, false,
       "Tesserine: Can't open file folder ", "Tesserine: folder: is a folder\n"},
      {"a folder named as a container", "mkdir folder.QQ", "", "folder.QQ", false, false,
       "Tesserine: Can't open file folder.QQ ", "Tesserine: folder.QQ: is a folder\n"},
      {"an empty name", "", "", "''", false, false,
       "Tesserine: Can't open file  ", "Tesserine: : No such file or directory\n"},
      {"a folder named with its '/', which may be read but not searched", "mkdir dark && chmod 644 dark",
       "", "dark/", true, false,
       "Tesserine: Can't open file dark/ ", "Tesserine: dark/: is a folder\n"},
      {"a file named with a '/' after it", kSmallText + "t.txt", "", "t.txt/", false, false,
       "Tesserine: Can't open file t.txt/ ", "Tesserine: t.txt/: Not a directory\n"},
      {"a FIFO", "mkfifo fifo", "", "fifo", false, false,
       "Tesserine: Can't open file fifo ", "Tesserine: fifo: is a FIFO\n"},
      {"a file the user may not read", kSmallText + "secret.txt && chmod 000 secret.txt", "",
       "secret.txt", true, false,
       "Tesserine: Can't open file secret.txt ", "Tesserine: secret.txt: Permission denied\n"},
      {"no file name", "", "", "", false, false,
       "Note: When the extension is not .QQ then compression is commenced otherwise decompression.",
       "Tesserine: the program takes one file name; it was given 0\n"},
      {"two file names", "", "", "a.txt b.txt", false, false,
       "Note: When the extension is not .QQ then compression is commenced otherwise decompression.",
       "Tesserine: the program takes one file name; it was given 2\n"},
      {"an empty text", ": > empty.txt", "", "empty.txt", false, false,
       "Tesserine: Needed memory allocation denied!",
       "Tesserine: empty.txt: the text has 0 bytes; the shortest text the program compresses"
       " has 6\n"},
      {"a text of 5 bytes", "printf 12345 > five.txt", "", "five.txt", false, false,
       "Tesserine: Needed memory allocation denied!",
       "Tesserine: five.txt: the text has 5 bytes; the shortest text the program compresses"
       " has 6\n"},
      // Sparse: its length is real, its blocks take no disk space.
      {"a text one byte over the limit", "truncate -s 402653185 big.txt", "", "big.txt", false,
       false, "Tesserine: File cannot be loaded, it exceeds 384MB limit.",
       "Tesserine: big.txt: the file has 402,653,185 bytes; the longest text the program"
       " compresses has 402,653,184\n"},
      {"a working folder that may not be written", kSmallText + "t.txt && mkdir work &&"
       " chmod 555 work", "cd work &&", "../t.txt", true, false,
       "Tesserine: Can't create file BB007.txt",
       "Tesserine: BB007.txt: the working folder can't be written\n"},
      {"a container's folder that may not be written", "mkdir in && " + kSmallText +
       "in/t.txt && chmod 555 in", "", "in/t.txt", true, false,
       "Tesserine: Can't open file in/t.txt.QQ ",
       "Tesserine: in/t.txt.QQ: its folder can't be written\n"},
      {"a container's name taken by a folder", kSmallText + "t.txt && mkdir t.txt.QQ", "",
       "t.txt", false, false,
       "Tesserine: Can't open file t.txt.QQ ", "Tesserine: t.txt.QQ: is a folder\n"},
      {"a restored text's folder that may not be written", "mkdir in && cp " + kSampleContainer +
       " in/notes.txt.QQ && chmod 555 in", "", "in/notes.txt.QQ", true, false,
       "Tesserine: Can't open file in/notes.txt ",
       "Tesserine: in/notes.txt: its folder can't be written\n"},
      {"a restored text's name taken by a read-only file", "cp " + kSampleContainer +
       " notes.txt.QQ && " + kSmallText + "notes.txt && chmod 444 notes.txt", "",
       "notes.txt.QQ", true, false,
       "Tesserine: Can't open file notes.txt ", "Tesserine: notes.txt: Permission denied\n"},
      {"a restored text's name taken by a folder", "cp " + kSampleContainer +
       " notes.txt.QQ && mkdir notes.txt", "", "notes.txt.QQ", false, false,
       "Tesserine: Can't open file notes.txt ", "Tesserine: notes.txt: is a folder\n"},
      // 200 MB of address space: not enough for the text buffer.
      {"the text buffer denied", "cp " + kSample + " notes.txt", "ulimit -v 200000 &&",
       "notes.txt", false, true, "Allocating 384MB ... Tesserine: Needed memory allocation denied!",
       "Tesserine: the system refused an allocation of 402,653,185 bytes\n"},
      // 600 MB: the text buffer fits, the restore's pool buffer does not.
      {"the restore's pool buffer denied", "cp " + kSampleContainer + " notes.txt.QQ",
       "ulimit -v 600000 &&", "notes.txt.QQ", false, true,
       "Allocating 256MB for BBs pool + 384MB for RAM-to-RAM decompression ... Tesserine: Needed"
       " memory allocation denied!",
       "Tesserine: the system refused an allocation of 671,088,641 bytes\n"},
      // Messages that give their reason themselves get a short one too.
      {"a file too short to be a container", "printf 'not a container' > x.txt.QQ", "",
       "x.txt.QQ", false, false,
       "Tesserine: x.txt.QQ is not a container: its length, 15 bytes, is less than the 279 bytes"
       " of header and fields.",
       "Tesserine: x.txt.QQ: the file has 15 bytes; a container has at least 279\n"},
      {"the pool file given as the text", "cp " + kSample + " BB007.txt", "", "BB007.txt", false,
       false,
       "Tesserine: Can't compress BB007.txt: it is the BBs pool file BB007.txt of this folder,"
       " which compression overwrites. Rename it, or compress it from another folder.",
       "Tesserine: BB007.txt: it is the pool file BB007.txt of this folder, which compression"
       " overwrites\n"},
      {"a container named only .QQ", "cp " + kSampleContainer + " .QQ", "", ".QQ", false, false,
       "Tesserine: Can't decompress .QQ: there is no name before its .QQ, so the output would"
       " overwrite the container itself.",
       "Tesserine: .QQ: there is no name before its .QQ, so the output would replace the"
       " container itself\n"},
      {"a container that is a link to its own output's name",
       "cp " + kSampleContainer + " notes && ln -s notes notes.QQ", "", "notes.QQ", false, false,
       "Tesserine: Can't decompress notes.QQ: notes is another name of the container itself,"
       " which the output would replace.",
       "Tesserine: notes.QQ: notes is another name of the container, which the output would"
       " replace\n"},
      // The run itself holds it open for writing: no lease, and no read.
      {"a container that somebody has open for writing", "cp " + kSampleContainer +
       " notes.txt.QQ", "", "notes.txt.QQ 3>>notes.txt.QQ", false, false,
       "Tesserine: The input file notes.txt.QQ was cut short or changed while in use; no output"
       " was written.",
       "Tesserine: notes.txt.QQ: it was cut short or changed while in use\n"},
      {"a container whose name is one byte too long for its folder",
       kSmallText + kLongLeaf, "", kLongLeaf, false, false,
       "Tesserine: Can't write file " + kLongLeaf + ".QQ: File name too long",
       "Tesserine: " + kLongLeaf + ".QQ: its name in its folder has 256 bytes; the folder"
       " takes at most 255\n"},
      {"a name as long as the longest path", "", "", kLongestPath, false, false,
       "Tesserine: Can't open file " + kLongestPath + " ",
       "Tesserine: " + kLongestPath + ": File name too long\n"},
      {"a pool file that is a symbolic link", kSmallText + "t.txt && ln -s elsewhere BB007.txt",
       "", "t.txt", false, false,
       "Tesserine: Can't create file BB007.txt: it is a symbolic link, which is not followed. The"
       " BBs pool file must be a plain file of your own with a single name: compress from a"
       " folder of your own, or remove it if you may. Nothing was written.",
       "Tesserine: BB007.txt: it is a symbolic link, which is not followed\n"},
      {"a restored text's name holding root's file in a sticky folder",
       "mkdir s && chmod 1777 s && cp " + kSampleContainer + " s/n.txt.QQ && chmod 644"
       " s/n.txt.QQ && printf x > s/n.txt && chmod 666 s/n.txt", "", "s/n.txt.QQ", true, false,
       "Tesserine: Can't replace file s/n.txt: it belongs to another user, and in this folder"
       " (sticky) only its owner, the folder's owner or root may replace it. Nothing was"
       " written.",
       "Tesserine: s/n.txt: it belongs to another user, and its folder is sticky\n"},
  };
  for (const Case& c : cases) {
    if (c.as_other_user && !other_user_) {
      std::printf("skipped: %s (root, and no setpriv to run as another user)\n", c.what);
      continue;
    }
    // Root's file in the sticky folder is only another user's to the run.
    if (c.as_other_user && as_user_.empty() && c.args == "s/n.txt.QQ") continue;
#if defined(__SANITIZE_ADDRESS__)
    if (c.limits_memory) continue;
#endif
    const auto prepare = [&] {
      ASSERT_EQ(Shell(c.prepare.empty() ? ":" : c.prepare).status, 0) << c.what;
    };
    ExpectOneReasonApartNoneTogether(
        {c.what, prepare, c.before, c.args, c.as_other_user ? as_user_ : "", 1, c.last_line,
         c.reason});
  }
  EmptyFolder();
}

// Each kind of damage the container's fields and length can tell, and the
// pool buffer too small for its payload, on the container t.txt.QQ of
// "abcdefgabcdefgXY": 350 bytes, a pool of 9 blocks, 2 triads.
TEST_F(FailureReasonsTest, EachDamagedContainerIsFollowedByOneReasonOnStandardError) {
  struct Case {
    const char* what;
    Bytes container;
    std::int64_t file_length;  // the file cut or stretched to this length, or 0
    std::string last_line;     // of standard output, after "Tesserine: t.txt.QQ "
    std::string reason;        // after "Tesserine: t.txt.QQ: "
  };
  const Bytes small = testing::MakeContainer("abcdefgabcdefgXY", 7);
  const auto with_field = [&](std::size_t offset, std::int32_t value) {
    Bytes container = small;
    testing::PutField32(&container, offset, value);
    return container;
  };
  Bytes order_0 = small;
  order_0[kOrderOffset] = 0;
  Bytes triad_past_the_pool = small;
  testing::PutTriad(&triad_past_the_pool, kPrefixLength + 63 + 3, 9);
  constexpr std::int32_t kOrderOneText = 300000000;  // 900 MB of triads: past the pool buffer
  const Case cases[] = {
      {"too short", small.substr(0, 100), 0,
       "is not a container: its length, 100 bytes, is less than the 279 bytes of header and"
       " fields.", "the file has 100 bytes; a container has at least 279"},
      {"order 0", order_0, 0, "is damaged: its BBs order is 0.", "its block order is 0"},
      {"text size out of range", with_field(kOriginalSizeOffset, -1), 0,
       "is damaged: its original file size -1 is outside 0 to 402653184.",
       "its text size, -1 bytes, is outside 0 to 402,653,184"},
      {"pool size negative", with_field(kPoolLengthOffset, -1), 0,
       "is damaged: its BBs pool size -1 is negative.", "its pool size, -1 bytes, is negative"},
      {"pool size not whole", with_field(kPoolLengthOffset, 62), 0,
       "is damaged: its BBs pool size 62 is not a whole number of 7-byte BBs.",
       "its pool size, 62 bytes, is not a whole number of 7-byte blocks"},
      {"pool size too long", with_field(kPoolLengthOffset, 7 * 16777217), 0,
       "is damaged: its BBs pool size 117440519 holds more than 16,777,216 BBs of 7 bytes.",
       "its pool size, 117,440,519 bytes, holds more than 16,777,216 blocks of 7 bytes"},
      {"cut short", with_field(kOriginalSizeOffset, 17), 0,
       "is damaged or cut short: it is 350 bytes long, but its fields need 351.",
       "the file has 350 bytes; its fields need 351"},
      {"too long", with_field(kOriginalSizeOffset, 15), 0,
       "is damaged: it is 350 bytes long, but its fields give a container of 349.",
       "the file has 350 bytes; its fields give a container of 349"},
      {"a triad past the pool", triad_past_the_pool, 0,
       "is damaged: a triad names BB 9, but its pool holds 9 BBs.",
       "a triad names block 9; the pool holds 9 blocks"},
      {"a payload past the pool buffer", testing::LayContainer(1, kOrderOneText, 1, ""),
       std::int64_t{kPrefixLength} + 1 + 3 * std::int64_t{kOrderOneText},
       "is damaged or too large to restore: decoding it would need 900000009 bytes of a buffer"
       " that holds 671088641.",
       "decoding it needs 900,000,009 bytes of a buffer that holds 671,088,641"},
  };
  for (const Case& c : cases) {
    const auto prepare = [&] {
      testing::WriteFileBytes(Path("t.txt.QQ"), c.container);
      if (c.file_length != 0) ASSERT_EQ(truncate(Path("t.txt.QQ").c_str(), c.file_length), 0);
    };
    ExpectOneReasonApartNoneTogether({c.what, prepare, "", "t.txt.QQ", "", 1,
                                      "Tesserine: t.txt.QQ " + c.last_line,
                                      "Tesserine: t.txt.QQ: " + c.reason + "\n"});
  }
  EmptyFolder();
}

// More distinct blocks than a triad can name: 17,000,000 bytes of random
// text, a block at each of its 16,999,994 offsets, no two alike. The pool
// file is written whole before the count is checked, and it stays; the
// reason tells its length, which is the file's.
TEST_F(FailureReasonsTest, TheCensusOverflowTellsOfThePoolFileLeftBehind) {
  std::mt19937 random(30);
  Bytes text(17000000, '\0');
  for (char& byte : text) byte = static_cast<char>(random());
  const auto prepare = [&] { testing::WriteFileBytes(Path("r.txt"), text); };
  ExpectOneReasonApartNoneTogether(
      {"the census overflow", prepare, "", "r.txt", "", 255,
       "Tesserine: Overflow! BBs exceed the 16,777,216 limit.",
       "Tesserine: r.txt: the text has 16,999,994 distinct blocks; a triad names at most"
       " 16,777,216; BB007.txt was left behind, 118,999,958 bytes\n"});
  EXPECT_EQ(std::filesystem::file_size(Path("BB007.txt")), 118999958u);
  EmptyFolder();
}

// A name that holds a socket: open() says "No such device or address",
// and the line says what the name holds instead. And with both streams in
// one pipe, the message stands there already: no reason line follows it.
TEST_F(FailureReasonsTest, ASocketIsNamedAsOneAndOnePipeForBothStreamsGetsTheMessageAlone) {
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = Path("sock");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const ProgramRun run = Tesserine("sock");
  close(listener);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't open file sock ");
  EXPECT_EQ(run.err, "Tesserine: sock: is a socket\n");

  const ProgramRun both = Shell("exec '" + binary_ + "' absent.txt 2>&1");
  const std::string ending = "\nTesserine: Can't open file absent.txt \n";
  ASSERT_GE(both.out.size(), ending.size());
  EXPECT_EQ(both.out.substr(both.out.size() - ending.size()), ending);
}

// Compressing and restoring, with standard error a file: not a byte there.
TEST_F(FailureReasonsTest, ASuccessfulCompressionAndRestoreWriteNothingToStandardError) {
  ASSERT_EQ(Shell("cp " + kSample + " notes.txt").status, 0);
  const ProgramRun compressed = Tesserine("notes.txt");
  EXPECT_EQ(compressed.status, 0) << compressed.out;
  EXPECT_EQ(compressed.err, "");
  ASSERT_EQ(Shell("rm notes.txt").status, 0);
  const ProgramRun restored = Tesserine("notes.txt.QQ");
  EXPECT_EQ(restored.status, 255) << restored.out;
  EXPECT_EQ(restored.err, "");
  EXPECT_EQ(testing::ReadFileBytes(Path("notes.txt")), testing::ReadFileBytes(testing::kSampleText));
}

}  // namespace
}  // namespace tesserine
