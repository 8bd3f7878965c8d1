// The program among other users: in folders that others may write (such as
// /tmp), from jobs whose standard streams are closed, on texts that are
// private. No run follows a name someone planted, waits on a neighbour,
// lets an output be read by more people than its input, or writes its
// report into a file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "formats/container.h"
#include "program_run.h"
#include "test_containers.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FactsOf;
using testing::CliTest;
using testing::LastLine;
using testing::ModeOf;
using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::UnprivilegedCliTest;
using testing::WriteFileBytes;

using Names = std::set<std::string>;

const Bytes kText = "abcdefgabcdefgXY";
const Bytes kPool = "abcdefgbcdefgXbcdefgacdefgXYcdefgabdefgabcefgabcdfgabcdegabcdef";

std::string PoolRefusal(const std::string& reason) {
  return "Tesserine: Can't create file BB007.txt: " + reason +
         ". The BBs pool file must be a plain file of your own with a single name: compress"
         " from a folder of your own, or remove it if you may. Nothing was written.";
}

// What a neighbour may plant under BB007.txt: each is refused, at once, and
// neither the file it leads to nor any other is written.
TEST_F(CliTest, APlantedPoolFileIsRefusedWithNothingWritten) {
  struct Case {
    const char* what;
    const char* plant;  // shell commands run in the folder
    const char* reason;
  };
  std::vector<Case> cases = {
      {"a link to the victim's file", "ln -s victim BB007.txt",
       "it is a symbolic link, which is not followed"},
      {"a dangling link", "ln -s victim.new BB007.txt",
       "it is a symbolic link, which is not followed"},
      {"a link to /dev/null", "ln -s /dev/null BB007.txt",
       "it is a symbolic link, which is not followed"},
      {"a second name of the victim's file", "ln victim BB007.txt",
       "it has other names (hard links)"},
      {"a FIFO, which would block an open for ever", "mkfifo BB007.txt", "it is a FIFO"},
  };
  if (geteuid() == 0)  // only root can give a file away; root's run refuses it too
    cases.push_back({"another user's file", "touch BB007.txt && chown 65534:65534 BB007.txt",
                     "it belongs to another user"});
  WriteFileBytes(Path("t.txt"), kText);
  for (const Case& c : cases) {
    fs::remove(Path("BB007.txt"));
    WriteFileBytes(Path("victim"), "the victim's file");
    ASSERT_EQ(Shell(c.plant).status, 0) << c.what;
    const ProgramRun run = Tesserine("t.txt", "", "timeout 30");
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out;
    EXPECT_EQ(LastLine(run.out), PoolRefusal(c.reason)) << c.what;
    EXPECT_EQ(run.out.find("\nSorting "), std::string::npos) << c.what << ": refused after the sort";
    EXPECT_EQ(ReadFileBytes(Path("victim")), "the victim's file") << c.what;
    EXPECT_EQ(Files(), (Names{"t.txt", "victim", "BB007.txt"})) << c.what;
  }
}

// Under the output's own name the same plants are harmless: the output is
// renamed over the name, and the file a link leads to, or that shares the
// name, keeps its bytes.
TEST_F(CliTest, APlantedOutputNameIsReplacedNotFollowed) {
  const Bytes container = testing::MakeContainer(kText, 7);
  struct Case {
    const char* what;
    const char* plant;  // with OUT for the output's name
  };
  const Case cases[] = {
      {"a link to the victim's file", "ln -s victim OUT"},
      {"a dangling link", "ln -s victim.new OUT"},
      {"a second name of the victim's file", "ln victim OUT"},
      {"a FIFO", "mkfifo OUT"},
  };
  for (const bool compressing : {true, false}) {
    const std::string input = compressing ? "t.txt" : "t.txt.QQ";
    const std::string output = compressing ? "t.txt.QQ" : "t.txt";
    for (const Case& c : cases) {
      const std::string what = input + ", " + c.what;
      fs::remove(Path("t.txt"));
      fs::remove(Path("t.txt.QQ"));
      WriteFileBytes(Path(input), compressing ? kText : container);
      WriteFileBytes(Path("victim"), "the victim's file");
      std::string plant = c.plant;
      plant.replace(plant.find("OUT"), 3, output);
      ASSERT_EQ(Shell(plant).status, 0) << what;
      const ProgramRun run = Tesserine(input, "", "timeout 30");
      EXPECT_EQ(run.status, compressing ? 0 : 255) << what << "\n" << LastLine(run.out);
      EXPECT_TRUE(S_ISREG(FactsOf(Path(output)).st_mode)) << what;
      EXPECT_EQ(FactsOf(Path(output)).st_nlink, 1u) << what;
      EXPECT_EQ(ReadFileBytes(Path(output)), compressing ? container : kText) << what;
      EXPECT_EQ(ReadFileBytes(Path("victim")), "the victim's file") << what;
      EXPECT_FALSE(fs::exists(Path("victim.new"))) << what;
    }
  }
}

// A FIFO given as the input is refused at once, not waited on.
TEST_F(CliTest, AFifoAsInputIsRefusedWithoutWaiting) {
  for (const std::string name : {"f.txt", "f.txt.QQ"}) {
    ASSERT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
    const ProgramRun run = Tesserine(name, "", "timeout 30");
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(LastLine(run.out), "Tesserine: Can't open file " + name + " ") << name;
    EXPECT_EQ(Files(), Names{name});
    fs::remove(Path(name));
  }
}

// Whoever may read a BB007.txt of ours, as an older run left it (0644), can
// lock it; the run replaces it by a private file instead of waiting.
TEST_F(CliTest, ALockHeldOnAReadableOldPoolFileHoldsNobodyUp) {
  WriteFileBytes(Path("t.txt"), kText);
  WriteFileBytes(Path("BB007.txt"), "an old pool");
  chmod(Path("BB007.txt").c_str(), 0644);
  const int neighbour = open(Path("BB007.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(neighbour, 0);
  ASSERT_EQ(flock(neighbour, LOCK_EX), 0);
  const ProgramRun run = Tesserine("t.txt", "", "timeout 30");
  close(neighbour);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("waiting"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFileBytes(Path("t.txt.QQ")), testing::MakeContainer(kText, 7));
  EXPECT_EQ(ReadFileBytes(Path("BB007.txt")), kPool);
  EXPECT_EQ(ModeOf(Path("BB007.txt")), 0600u);
}

// A new output takes its input's bits as open() would under the umask; a
// replaced one keeps the narrower of its old bits and those; BB007.txt,
// which holds every block of the text, is 0600 whatever happens.
TEST_F(CliTest, OutputsGrantNoMoreThanTheirInput) {
  struct Case {
    unsigned input_mode, umask, old_mode;  // old_mode 0: no file under the output's name
    unsigned expected;
  };
  const Case cases[] = {
      {0600, 022, 0, 0600}, {0640, 022, 0, 0640}, {0644, 022, 0, 0644},
      {0600, 077, 0, 0600}, {0640, 077, 0, 0600}, {0644, 077, 0, 0600},
      {0600, 022, 0644, 0600}, {0644, 022, 0600, 0600}, {0640, 022, 0604, 0600},
      {0644, 022, 0664, 0644},
  };
  const Bytes container = testing::MakeContainer(kText, 7);
  for (const Case& c : cases) {
    for (const bool compressing : {true, false}) {
      const std::string input = compressing ? "t.txt" : "t.txt.QQ";
      const std::string output = compressing ? "t.txt.QQ" : "t.txt";
      const std::string what = input + " " + std::to_string(c.input_mode) + " umask " +
                               std::to_string(c.umask) + " old " + std::to_string(c.old_mode);
      fs::remove(Path("t.txt"));
      fs::remove(Path("t.txt.QQ"));
      fs::remove(Path("BB007.txt"));
      WriteFileBytes(Path(input), compressing ? kText : container);
      chmod(Path(input).c_str(), c.input_mode);
      if (c.old_mode != 0) {
        WriteFileBytes(Path(output), "an old output");
        chmod(Path(output).c_str(), c.old_mode);
      }
      char umask_command[32];
      std::snprintf(umask_command, sizeof umask_command, "umask %03o &&", c.umask);
      const ProgramRun run = Tesserine(input, umask_command);
      ASSERT_EQ(run.status, compressing ? 0 : 255) << what << "\n" << LastLine(run.out);
      EXPECT_EQ(ModeOf(Path(output)), c.expected) << what;
      EXPECT_EQ(ReadFileBytes(Path(output)), compressing ? container : kText) << what;
      if (compressing) EXPECT_EQ(ModeOf(Path("BB007.txt")), 0600u) << what;
    }
  }
}

// Root's runs: a new output takes the input's group, so that its group
// bits reach the same people; a replaced file of the input's owner keeps
// its owner and group; a file that a neighbour planted under the output's
// name lends nothing, and above all not root's output to the neighbour.
TEST_F(CliTest, RootsOutputsGoToTheInputsOwnerAndGroupAndNeverToAStranger) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file another group and owner";
  struct Case {
    const char* what;
    unsigned input_uid, input_gid, input_mode;
    bool old;  // a file under the output's name, of the owner and mode below
    unsigned old_uid, old_gid, old_mode;
    unsigned uid, gid, mode;  // the output's
  };
  const Case cases[] = {
      {"a new output", 0, 65534, 0640, false, 0, 0, 0, 0, 65534, 0640},
      {"over a neighbour's planted file", 0, 0, 0600, true, 65534, 65534, 0666, 0, 0, 0600},
      {"over the input owner's file", 65534, 65534, 0644, true, 65534, 65534, 0664, 65534, 65534, 0644},
      {"over the owner's file of another group", 65534, 65534, 0640, true, 65534, 0, 0660,
       65534, 0, 0600},
  };
  const Bytes container = testing::MakeContainer(kText, 7);
  for (const Case& c : cases) {
    for (const bool compressing : {true, false}) {
      const std::string input = compressing ? "t.txt" : "t.txt.QQ";
      const std::string output = compressing ? "t.txt.QQ" : "t.txt";
      const std::string what = std::string(c.what) + ", " + input;
      fs::remove(Path("t.txt"));
      fs::remove(Path("t.txt.QQ"));
      WriteFileBytes(Path(input), compressing ? kText : container);
      ASSERT_EQ(chown(Path(input).c_str(), c.input_uid, c.input_gid), 0);
      chmod(Path(input).c_str(), c.input_mode);
      if (c.old) {
        WriteFileBytes(Path(output), "");
        ASSERT_EQ(chown(Path(output).c_str(), c.old_uid, c.old_gid), 0);
        chmod(Path(output).c_str(), c.old_mode);
      }
      const ProgramRun run = Tesserine(input, "umask 022 &&");
      ASSERT_EQ(run.status, compressing ? 0 : 255) << what << "\n" << LastLine(run.out);
      EXPECT_EQ(ReadFileBytes(Path(output)), compressing ? container : kText) << what;
      const struct stat facts = FactsOf(Path(output));
      EXPECT_EQ(facts.st_uid, c.uid) << what;
      EXPECT_EQ(facts.st_gid, c.gid) << what;
      EXPECT_EQ(facts.st_mode & 07777, c.mode) << what;
    }
  }
}

// A user who can't give the output the input's group gives that group no
// more than everyone else has.
TEST_F(UnprivilegedCliTest, AnOutputNotInTheInputsGroupGivesItsGroupWhatOthersHave) {
  if (as_user_.empty()) GTEST_SKIP() << "needs root, to act as two users";
  WriteFileBytes(Path("t.txt"), kText);  // root's, of group root; nobody is no member of it
  for (const unsigned mode : {0644u, 0604u}) {
    chmod(Path("t.txt").c_str(), mode);
    const ProgramRun run = AsUser("t.txt", "umask 022 &&");
    ASSERT_EQ(run.status, 0) << mode << "\n" << LastLine(run.out);
    EXPECT_EQ(FactsOf(Path("t.txt.QQ")).st_gid, 65534u) << mode;
    EXPECT_EQ(ModeOf(Path("t.txt.QQ")), 0644u) << mode;
    fs::remove(Path("t.txt.QQ"));
  }
}

// An entry of a POSIX ACL as the kernel stores it in an extended attribute.
struct Entry {
  std::uint16_t tag, perm;
  std::uint32_t id;
};

template <std::size_t kCount>
Bytes AclOf(const Entry (&entries)[kCount]) {
  Bytes acl("\x02\0\0\0", 4);  // version 2, then the entries, little-endian
  for (const Entry& e : entries) acl.append(reinterpret_cast<const char*>(&e), sizeof e);
  return acl;
}

// An input with an ACL: its group bits are the ACL's mask, what a named
// user may have (here nobody, who may read it), not what its group may
// (nothing). The output's group gets only what everyone else gets.
TEST_F(CliTest, AnInputsAclDoesNotOpenTheOutputToItsGroup) {
  WriteFileBytes(Path("t.txt"), kText);
  const Entry entries[] = {{0x01, 6, ~0u},    // the owner: rw
                           {0x02, 4, 65534},  // the user nobody: r
                           {0x04, 0, ~0u},    // the owning group: nothing
                           {0x10, 4, ~0u},    // the mask: r
                           {0x20, 0, ~0u}};   // others: nothing
  const Bytes acl = AclOf(entries);
  if (setxattr(Path("t.txt").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no ACLs on this file system";
  ASSERT_EQ(ModeOf(Path("t.txt")), 0640u);  // the mask shows as the group bits
  ASSERT_EQ(Tesserine("t.txt").status, 0);
  EXPECT_EQ(ModeOf(Path("t.txt.QQ")), 0600u);
  EXPECT_EQ(ReadFileBytes(Path("t.txt.QQ")), testing::MakeContainer(kText, 7));
}

// A folder whose default ACL lets a named user in would hand that user
// every new file; the outputs drop it, and only the input's access stays.
TEST_F(CliTest, AFoldersDefaultAclOpensNoOutput) {
  const Entry entries[] = {{0x01, 6, ~0u},    // the owner: rw
                           {0x02, 6, 65534},  // the user nobody: rw
                           {0x04, 0, ~0u},    // the owning group: nothing
                           {0x10, 6, ~0u},    // the mask: rw
                           {0x20, 0, ~0u}};   // others: nothing
  fs::create_directory(Path("shared"));
  const Bytes acl = AclOf(entries);
  if (setxattr(Path("shared").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no ACLs on this file system";
  WriteFileBytes(Path("shared/t.txt"), kText);
  removexattr(Path("shared/t.txt").c_str(), "system.posix_acl_access");  // the text has none
  chmod(Path("shared/t.txt").c_str(), 0640);
  ASSERT_EQ(Tesserine("shared/t.txt").status, 0);
  fs::remove(Path("shared/t.txt"));
  ASSERT_EQ(Tesserine("shared/t.txt.QQ").status, 255);
  for (const std::string name : {"shared/t.txt.QQ", "shared/t.txt"}) {
    EXPECT_EQ(getxattr(Path(name).c_str(), "system.posix_acl_access", nullptr, 0), -1) << name;
    EXPECT_EQ(ModeOf(Path(name)), 0640u) << name;
  }
  EXPECT_EQ(ReadFileBytes(Path("shared/t.txt")), kText);
}

// Closed standard streams are filled with /dev/null before anything is
// opened: the files are those of a run with all three open, by relative
// names too, where the first file opened would otherwise be descriptor 0 or
// 1 and receive the report.
TEST_F(CliTest, ClosedStandardStreamsChangeNoFile) {
  const Bytes text = testing::EnglishLikeText(20000, 7);
  const Bytes container = testing::MakeContainer(text, 7);
  const auto* fields = reinterpret_cast<const unsigned char*>(container.data()) + kOrderOffset;
  const Bytes pool = container.substr(kPrefixLength,
                                      static_cast<std::size_t>(DecodeContainerFields(fields).pool_length));
  for (const std::string closed : {"<&-", ">&-", "2>&-", "<&- >&-", "<&- >&- 2>&-"}) {
    fs::remove(Path("BB007.txt"));
    fs::remove(Path("t.txt.QQ"));
    WriteFileBytes(Path("t.txt"), text);
    ProgramRun run = Shell("exec '" + binary_ + "' t.txt " + closed);
    EXPECT_EQ(run.status, 0) << closed;
    EXPECT_EQ(ReadFileBytes(Path("t.txt.QQ")), container) << closed;
    EXPECT_EQ(ReadFileBytes(Path("BB007.txt")), pool) << closed;
    fs::remove(Path("t.txt"));
    run = Shell("exec '" + binary_ + "' t.txt.QQ " + closed);
    EXPECT_EQ(run.status, 255) << closed;
    EXPECT_EQ(ReadFileBytes(Path("t.txt")), text) << closed;
    EXPECT_EQ(Files(), (Names{"t.txt", "t.txt.QQ", "BB007.txt"})) << closed;
  }
}

// A BB007.txt of the user's own that can't be used as it is: one the user
// may not write, or one that others may open (and so is to be replaced) in
// a folder the user may not write. Either stops the run before the sort.
TEST_F(UnprivilegedCliTest, AnOwnPoolFileThatCannotBeUsedStopsTheRunBeforeTheSort) {
  struct Case {
    const char* what;
    unsigned pool_mode;
    bool folder_writable;
  };
  const Case cases[] = {{"a pool file the user may not write", 0400, true},
                        {"a readable pool file in a folder the user may not write", 0644, false}};
  WriteFileBytes(Path("t.txt"), kText);
  fs::create_directory(Path("work"));
  for (const Case& c : cases) {
    SetWritable("work", true);
    WriteFileBytes(Path("work/BB007.txt"), "an old pool");
    if (!as_user_.empty()) ASSERT_EQ(chown(Path("work/BB007.txt").c_str(), 65534, 65534), 0);
    chmod(Path("work/BB007.txt").c_str(), c.pool_mode);
    SetWritable("work", c.folder_writable);
    const ProgramRun run = Tesserine("../t.txt", "cd work &&", "timeout 30 " + as_user_);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(LastLine(run.out), "Tesserine: Can't create file BB007.txt") << c.what;
    EXPECT_EQ(run.out.find("\nSorting "), std::string::npos) << c.what << ": refused after the sort";
    EXPECT_EQ(ReadFileBytes(Path("work/BB007.txt")), "an old pool") << c.what;
    EXPECT_EQ(Files(), (Names{"t.txt", "work", "work/BB007.txt"})) << c.what;
  }
  SetWritable("work", true);
}

// Another user's files in a sticky folder such as /tmp: the run refuses at
// once, before the long work, where the rename at its end would fail; it
// neither uses their BB007.txt nor waits on it.
TEST_F(UnprivilegedCliTest, InAStickyFolderAnotherUsersFilesAreLeftAlone) {
  if (as_user_.empty()) GTEST_SKIP() << "needs root, to act as two users";
  chmod(dir_.c_str(), 01777);
  const auto plant_as_root = [&](const std::string& name, const Bytes& bytes) {
    WriteFileBytes(Path(name), bytes);
    chmod(Path(name).c_str(), 0666);  // even one that all may write
  };
  const auto own_as_nobody = [&](const std::string& name, const Bytes& bytes) {
    WriteFileBytes(Path(name), bytes);
    ASSERT_EQ(chown(Path(name).c_str(), 65534, 65534), 0);
  };
  own_as_nobody("t.txt", kText);
  plant_as_root("t.txt.QQ", "root's container");
  ProgramRun run = AsUser("t.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't replace file t.txt.QQ: it belongs to another"
                               " user, and in this folder (sticky) only its owner, the folder's"
                               " owner or root may replace it. Nothing was written.");
  EXPECT_EQ(run.out.find("\nSorting "), std::string::npos) << "refused only after the sort";
  EXPECT_EQ(ReadFileBytes(Path("t.txt.QQ")), "root's container");
  EXPECT_EQ(Files(), (Names{"t.txt", "t.txt.QQ"}));

  fs::remove(Path("t.txt.QQ"));
  plant_as_root("BB007.txt", "root's pool");
  const int lock = open(Path("BB007.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);  // and locked: the run must not wait on it
  run = Tesserine("t.txt", "", "timeout 30 " + as_user_);
  close(lock);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), PoolRefusal("it belongs to another user"));
  EXPECT_EQ(ReadFileBytes(Path("BB007.txt")), "root's pool");
  EXPECT_EQ(Files(), (Names{"t.txt", "BB007.txt"}));

  // From a folder of its own the text compresses; restoring it over root's
  // t.txt is refused in turn.
  fs::create_directory(Path("own"));
  ASSERT_EQ(chown(Path("own").c_str(), 65534, 65534), 0);
  ASSERT_EQ(AsUser("../t.txt", "cd own &&").status, 0);
  fs::remove(Path("t.txt"));
  plant_as_root("t.txt", "root's text");
  run = AsUser("t.txt.QQ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't replace file t.txt: it belongs to another user,"
                               " and in this folder (sticky) only its owner, the folder's owner or"
                               " root may replace it. Nothing was written.");
  EXPECT_EQ(ReadFileBytes(Path("t.txt")), "root's text");
  EXPECT_EQ(Files(), (Names{"BB007.txt", "own", "own/BB007.txt", "t.txt", "t.txt.QQ"}));
}

}  // namespace
}  // namespace tesserine
