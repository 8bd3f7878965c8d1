// The program run as a user runs it, in a temporary folder of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "formats/container.h"
#include "frontend/banner.h"
#include "program_run.h"
#include "test_containers.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::Banner;
using testing::CliTest;
using testing::kSampleContainer;
using testing::kSampleText;
using testing::kUsage;
using testing::LastLine;
using testing::OutputPattern;
using testing::ProgramRun;

TEST_F(CliTest, WrongArgumentCountsPrintBannerAndUsage) {
  for (const std::string args : {"", "a b", "a.QQ b.QQ"}) {
    const ProgramRun run = Tesserine(args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_EQ(run.out, Banner() + kUsage) << args;
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(CliTest, AMissingFileIsReportedBeforeAnyModeMessage) {
  const ProgramRun run = Tesserine("nofile.QQ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Banner() + "Tesserine: Can't open file nofile.QQ \n");
}

TEST_F(CliTest, TheShippedSampleIsTheReferenceContainerOfItsText) {
  EXPECT_EQ(testing::ReadFileBytes(kSampleContainer),
            testing::MakeContainer(testing::ReadFileBytes(kSampleText), 7));
}

TEST_F(CliTest, RestoresTheSampleOverAnExistingFileAndReportsItsTimings) {
  fs::create_directory(Path("in.d"));
  fs::copy_file(kSampleContainer, Path("in.d/notes.txt.QQ"));
  testing::WriteFileBytes(Path("in.d/notes.txt"), "an older file of that name");
  chmod(Path("in.d/notes.txt").c_str(), 0640);

  const ProgramRun run = Tesserine("in.d/notes.txt.QQ");
  EXPECT_EQ(run.status, 255);  // -1 after a finished decompression
  EXPECT_EQ(testing::ReadFileBytes(Path("in.d/notes.txt")), testing::ReadFileBytes(kSampleText));
  struct stat facts;
  ASSERT_EQ(stat(Path("in.d/notes.txt").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0640u);  // the replaced file's permissions stay
  EXPECT_EQ(Files(), (std::set<std::string>{"in.d", "in.d/notes.txt", "in.d/notes.txt.QQ"}));

  const std::regex pattern = OutputPattern(
      Banner() +
      "\nAllocating 384MB ... OK\n"
      "\nBrindlecot Marrowquillage is decompressing in.d/notes.txt ...\n"
      "Allocating 256MB for BBs pool + 384MB for RAM-to-RAM decompression ... OK\n"
      "BBs order: 7\nOriginal file size: 1785\nBBs pool size: 8281\n"
      "\nDecompression to RAM without Dumping to DRIVE time: # clocks\n"
      "Decompression to RAM without Dumping to DRIVE performance: # KB/s or # MB/s\n"
      "Total time: # clocks\n"
      "\nBenchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n"
      "Brindlecot says for 'memcpy' performance: # MB/s\n"
      "Brindlecot says for Decompression Ratio: #%\n");
  std::smatch numbers;
  ASSERT_TRUE(std::regex_match(run.out, numbers, pattern)) << run.out;
  const long decode = std::stol(numbers[1]), kbs = std::stol(numbers[2]),
             mbs = std::stol(numbers[3]), total = std::stol(numbers[4]),
             copy = std::stol(numbers[5]), ratio = std::stol(numbers[6]);
  EXPECT_GE(decode, 1);
  EXPECT_EQ(kbs, static_cast<long>(1785.0 / decode * 1000.0) >> 10);
  EXPECT_EQ(mbs, kbs >> 10);
  EXPECT_GE(total, decode);
  if (copy > 0) EXPECT_EQ(ratio, kbs * 100 / (copy * 1024));
}

struct Damage {
  const char* what;
  void (*apply)(Bytes* container);
  const char* message_start;
};

const Damage kDamages[] = {
    {"empty file", [](Bytes* c) { c->clear(); }, "Tesserine: notes.txt.QQ is not a container"},
    {"header only", [](Bytes* c) { c->resize(270); }, "Tesserine: notes.txt.QQ is not a container"},
    {"one field byte short", [](Bytes* c) { c->resize(278); }, "Tesserine: notes.txt.QQ is not a container"},
    {"fields only", [](Bytes* c) { c->resize(279); }, "Tesserine: notes.txt.QQ is damaged or cut short"},
    {"last byte missing", [](Bytes* c) { c->pop_back(); }, "Tesserine: notes.txt.QQ is damaged or cut short"},
    {"order 0", [](Bytes* c) { (*c)[kOrderOffset] = 0; }, "Tesserine: notes.txt.QQ is damaged: its BBs order is 0"},
    {"size -1", [](Bytes* c) { testing::PutField32(c, kOriginalSizeOffset, -1); }, "Tesserine: notes.txt.QQ is damaged: its original file size -1"},
    {"size 0x18000001", [](Bytes* c) { testing::PutField32(c, kOriginalSizeOffset, 0x18000001); }, "Tesserine: notes.txt.QQ is damaged: its original file size"},
    {"pool -1", [](Bytes* c) { testing::PutField32(c, kPoolLengthOffset, -1); }, "Tesserine: notes.txt.QQ is damaged: its BBs pool size -1 is negative"},
    {"pool not whole", [](Bytes* c) { testing::PutField32(c, kPoolLengthOffset, 8280); }, "Tesserine: notes.txt.QQ is damaged: its BBs pool size 8280 is not a whole number"},
    {"pool past the end", [](Bytes* c) { testing::PutField32(c, kPoolLengthOffset, 7 * 100000); }, "Tesserine: notes.txt.QQ is damaged or cut short"},
    {"triad past the pool", [](Bytes* c) { (*c)[kPoolOffset + 8281 + 2] = 0x7F; }, "Tesserine: notes.txt.QQ is damaged: a triad names BB"},
};

TEST_F(CliTest, DamagedContainersAreRefusedAndTheOldOutputSurvives) {
  const Bytes good = testing::ReadFileBytes(kSampleContainer);
  for (const Damage& damage : kDamages) {
    Bytes container = good;
    damage.apply(&container);
    testing::WriteFileBytes(Path("notes.txt.QQ"), container);
    testing::WriteFileBytes(Path("notes.txt"), "precious");

    const ProgramRun run = Tesserine("notes.txt.QQ");
    EXPECT_EQ(run.status, 1) << damage.what;
    EXPECT_EQ(LastLine(run.out).rfind(damage.message_start, 0), 0u)
        << damage.what << ": " << LastLine(run.out);
    EXPECT_EQ(testing::ReadFileBytes(Path("notes.txt")), "precious") << damage.what;
    EXPECT_EQ(Files(), (std::set<std::string>{"notes.txt", "notes.txt.QQ"})) << damage.what;
  }
}

// A small container cut at every length, and with each byte of its fields,
// its triads and its literals (and the ends of its header and pool)
// complemented in turn, through the whole program. (A restore ends with the
// memory-copy benchmark, a quarter of a second, so not every header and pool
// byte is tried here; the in-memory tests flip every bit.) A cut is always
// refused. A changed byte is refused when the format can tell (status 1, a
// message, the old output untouched, no stray file), or restores some text
// of exactly the length the fields give: the format has no checksum. Never a
// crash.
TEST_F(CliTest, EveryCutAndEveryChangedByteOfASmallContainer) {
  const Bytes good = testing::MakeContainer("abcdefgabcdefgXY", 7);
  const std::set<std::string> before{"t.txt", "t.txt.QQ"};
  const auto check_refused = [&](const ProgramRun& run, const std::string& what) {
    EXPECT_EQ(run.status, 1) << what;
    EXPECT_EQ(LastLine(run.out).rfind("Tesserine: ", 0), 0u) << what << ": " << LastLine(run.out);
    EXPECT_EQ(testing::ReadFileBytes(Path("t.txt")), "precious") << what;
    EXPECT_EQ(Files(), before) << what;
  };
#if defined(__SANITIZE_ADDRESS__)
  // A sanitized run takes a quarter of a second to start: every fifth cut,
  // and the ones at each boundary of the layout.
  constexpr std::size_t kCutStride = 5;
#else
  constexpr std::size_t kCutStride = 1;
#endif
  for (std::size_t length = 0; length < good.size(); ++length) {
    const bool at_boundary = length + 1 == kHeaderLength || length == kHeaderLength ||
                             length + 1 == kPoolOffset || length == kPoolOffset ||
                             length == kPoolOffset + 63 || length + 1 == good.size();
    if (length % kCutStride != 0 && !at_boundary) continue;
    testing::WriteFileBytes(Path("t.txt.QQ"), good.substr(0, length));
    testing::WriteFileBytes(Path("t.txt"), "precious");
    check_refused(Tesserine("t.txt.QQ"), "cut at " + std::to_string(length));
  }
  std::vector<std::size_t> places = {0, kHeaderLength - 1, kPoolOffset, kPoolOffset + 62};
  for (std::size_t at = kOrderOffset; at < kPoolOffset; ++at) places.push_back(at);
  for (std::size_t at = kPoolOffset + 63; at < good.size(); ++at) places.push_back(at);
  for (const std::size_t at : places) {
    Bytes container = good;
    container[at] = static_cast<char>(~container[at]);
    testing::WriteFileBytes(Path("t.txt.QQ"), container);
    testing::WriteFileBytes(Path("t.txt"), "precious");
    const ProgramRun run = Tesserine("t.txt.QQ");
    const std::string what = "byte " + std::to_string(at) + " changed";
    if (run.status == 1) {
      check_refused(run, what);
      continue;
    }
    ASSERT_EQ(run.status, 255) << what << ": " << LastLine(run.out);
    const ContainerFields fields = DecodeContainerFields(
        reinterpret_cast<const unsigned char*>(container.data()) + kHeaderLength);
    EXPECT_EQ(testing::ReadFileBytes(Path("t.txt")).size(), std::size_t(fields.original_size))
        << what;
    if (at < kHeaderLength)  // the header is skipped, not examined
      EXPECT_EQ(testing::ReadFileBytes(Path("t.txt")), "abcdefgabcdefgXY") << what;
  }
}

TEST_F(CliTest, AllocationFailuresAreReportedWithTheirEmptyLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits below allow";
#endif
  testing::WriteFileBytes(Path("notes.txt.QQ"), testing::ReadFileBytes(kSampleContainer));
  // 200 MB of address space: not enough for the 384 MiB text buffer.
  const ProgramRun no_text = Tesserine("notes.txt.QQ", "ulimit -v 200000 &&");
  EXPECT_EQ(no_text.status, 1);
  EXPECT_EQ(no_text.out,
            Banner() + "\nAllocating 384MB ... Tesserine: Needed memory allocation denied!\n\n");

  // 600 MB: the text buffer fits, the 640 MiB pool buffer does not. No empty
  // output is left behind.
  const ProgramRun no_pool = Tesserine("notes.txt.QQ", "ulimit -v 600000 &&");
  EXPECT_EQ(no_pool.status, 1);
  EXPECT_EQ(no_pool.out, Banner() +
                             "\nAllocating 384MB ... OK\n"
                             "\nBrindlecot Marrowquillage is decompressing notes.txt ...\n"
                             "Allocating 256MB for BBs pool + 384MB for RAM-to-RAM decompression ... "
                             "Tesserine: Needed memory allocation denied!\n\n");
  EXPECT_EQ(Files(), std::set<std::string>{"notes.txt.QQ"});
}

TEST_F(CliTest, ANameThatIsOnlyTheExtensionIsRefused) {
  const Bytes container = testing::ReadFileBytes(kSampleContainer);
  testing::WriteFileBytes(Path(".QQ"), container);
  const ProgramRun run = Tesserine(".QQ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out).rfind("Tesserine: Can't decompress .QQ", 0), 0u) << run.out;
  EXPECT_EQ(testing::ReadFileBytes(Path(".QQ")), container);
  EXPECT_EQ(Files(), std::set<std::string>{".QQ"});
}

TEST_F(CliTest, AnOutputThatCannotBeCreatedIsReported) {
  testing::WriteFileBytes(Path("notes.txt.QQ"), testing::ReadFileBytes(kSampleContainer));
  fs::create_directory(Path("notes.txt"));  // the output name is taken by a folder
  const ProgramRun run = Tesserine("notes.txt.QQ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't open file notes.txt ");
  EXPECT_EQ(Files(), (std::set<std::string>{"notes.txt", "notes.txt.QQ"}));
}

TEST_F(CliTest, AWriteThatFailsPartWayLeavesNoOutput) {
  // A file size limit of 20 blocks (10 or 20 KiB), with SIGXFSZ ignored so
  // that the write returns an error instead of killing the program.
  const Bytes text = testing::EnglishLikeText(300000, 7);
  testing::WriteFileBytes(Path("big.txt.QQ"), testing::MakeContainer(text, 7));
  const ProgramRun run = Tesserine("big.txt.QQ", "ulimit -f 20 && trap '' XFSZ &&");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out).rfind("Tesserine: Can't write file big.txt: ", 0), 0u) << run.out;
  EXPECT_EQ(Files(), std::set<std::string>{"big.txt.QQ"});
}

}  // namespace
}  // namespace tesserine
