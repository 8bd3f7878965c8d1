// The reason line on standard error: every failure whose message on
// standard output does not say why is followed by exactly one line that
// does, and a message that says it already, or a run that succeeds, adds
// nothing there. Standard output and the status stay those of the message.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "program_run.h"

namespace tesserine {
namespace {

using testing::LastLine;
using testing::ProgramRun;

const std::string kSample = "'" + testing::kSampleText + "'";
const std::string kSampleContainer = "'" + testing::kSampleContainer + "'";
const std::string kSmallText = "printf abcdefgabcdefgXY > ";

class FailureReasonsTest : public testing::UnprivilegedCliTest {
 protected:
  // Unlike its base, the table runs without another user; only the rows
  // that need one are then skipped.
  void SetUp() override {
    CliTest::SetUp();
    other_user_ = TakeAnotherUser();
  }

  // What a row left, restrictive modes included, goes before the next.
  void EmptyFolder() const { Shell("chmod -R u+rwX . && rm -rf -- * .[!.]*"); }

  bool other_user_ = false;
};

TEST_F(FailureReasonsTest, EachFailureWithoutAReasonIsFollowedByOneOnStandardError) {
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
      // Messages that give their reason themselves get no second one.
      {"a file too short to be a container", "printf 'not a container' > x.txt.QQ", "",
       "x.txt.QQ", false, false,
       "Tesserine: x.txt.QQ is not a container: its length, 15 bytes, is less than the 279 bytes"
       " of header and fields.", ""},
      {"the pool file given as the text", "cp " + kSample + " BB007.txt", "", "BB007.txt", false,
       false,
       "Tesserine: Can't compress BB007.txt: it is the BBs pool file BB007.txt of this folder,"
       " which compression overwrites. Rename it, or compress it from another folder.", ""},
  };
  for (const Case& c : cases) {
    EmptyFolder();
    if (c.as_other_user && !other_user_) {
      std::printf("skipped: %s (root, and no setpriv to run as another user)\n", c.what);
      continue;
    }
#if defined(__SANITIZE_ADDRESS__)
    if (c.limits_memory) continue;
#endif
    ASSERT_EQ(Shell(c.prepare.empty() ? ":" : c.prepare).status, 0) << c.what;
    const ProgramRun run =
        c.as_other_user ? AsUser(c.args, c.before) : Tesserine(c.args, c.before);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(LastLine(run.out), c.last_line) << c.what;
    EXPECT_EQ(run.err, c.reason) << c.what;
  }
  EmptyFolder();
}

// A name that holds a socket: open() says "No such device or address",
// and the line says what the name holds instead. And with both streams in
// one file, the reason comes right after the message it explains.
TEST_F(FailureReasonsTest, ASocketIsNamedAsOneAndTheReasonFollowsItsMessage) {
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
  const std::string ending =
      "Tesserine: Can't open file absent.txt \nTesserine: absent.txt: No such file or directory\n";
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
