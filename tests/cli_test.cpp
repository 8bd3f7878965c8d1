// The program run as a user runs it, in a temporary folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "frontend/banner.h"
#include "program_run.h"
#include "tesserine.h"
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

// One argument is what the program takes: none and two are both refused, and two names ending in
// .QQ fare no better than two plain ones. The output must be the banner and the usage with nothing
// after them, and no file may appear.
TEST_F(CliTest, WrongArgumentCountsPrintBannerAndUsage) {
  for (const std::string args : {"", "a b", "a.QQ b.QQ"}) {
    const ProgramRun run = Tesserine(args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_EQ(run.out, Banner() + kUsage) << args;
  }
  EXPECT_TRUE(Files().empty());
}

// The error follows the banner directly, with no line about allocating, so the missing input must
// be noticed before the 384MB buffer is announced. The space before the newline is part of the
// message.
TEST_F(CliTest, AMissingFileIsReportedBeforeAnyModeMessage) {
  const ProgramRun run = Tesserine("nofile.QQ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Banner() + "Tesserine: Can't open file nofile.QQ \n");
}

// The program is not run here. Other tests take the sample pair as input and expected output, so
// this ties the two files to the container that the helper builds at order 7.
TEST_F(CliTest, TheShippedSampleIsTheReferenceContainerOfItsText) {
  EXPECT_EQ(testing::ReadFileBytes(kSampleContainer),
            testing::MakeContainer(testing::ReadFileBytes(kSampleText), 7));
}

// The program compresses texts from 6 bytes on; the library compresses the
// shorter ones too, into containers that the program restores.
TEST_F(CliTest, RestoresTheLibrarysContainersOfTextsShorterThanABlock) {
  for (std::size_t length = 0; length < 7; ++length) {
    // The literal is six bytes with a NUL as the second, so the length must be given: read as a C
    // string, the text would stop after 0x1A.
    const Bytes text("\x1a\0 a\nb", length);
    // The bound is room enough for the result, not its length. The call stores the length in size,
    // and substr below cuts off the spare zero bytes.
    Bytes container(tesserine_compress_bound(length), '\0');
    std::size_t size = 0;
    ASSERT_EQ(tesserine_compress(text.data(), length, container.data(), container.size(), &size),
              TESSERINE_SUCCESS);
    const std::string name = "short" + std::to_string(length) + ".txt";
    testing::WriteFileBytes(Path(name + ".QQ"), container.substr(0, size));
    const ProgramRun run = Tesserine(name + ".QQ");
    // The parent sees the low eight bits of an exit status, so -1 arrives as 255.
    EXPECT_EQ(run.status, 255) << length << run.out;
    EXPECT_EQ(testing::ReadFileBytes(Path(name)), text) << length;
  }
}

TEST_F(CliTest, RestoresTheSampleOverAnExistingFileAndReportsItsTimings) {
  fs::create_directory(Path("in.d"));
  fs::copy_file(kSampleContainer, Path("in.d/notes.txt.QQ"));
  testing::WriteFileBytes(Path("in.d/notes.txt"), "an older file of that name");
  // A mode of 0640 differs from the 0644 that a new file commonly gets under umask 022, so the
  // check below can tell kept permissions from fresh ones.
  chmod(Path("in.d/notes.txt").c_str(), 0640);

  const ProgramRun run = Tesserine("in.d/notes.txt.QQ");
  EXPECT_EQ(run.status, 255);  // -1 after a finished decompression
  EXPECT_EQ(testing::ReadFileBytes(Path("in.d/notes.txt")), testing::ReadFileBytes(kSampleText));
  struct stat facts;
  ASSERT_EQ(stat(Path("in.d/notes.txt").c_str(), &facts), 0);
  // The mask drops the file type bits: a plain file's 0100640 becomes 0640.
  EXPECT_EQ(facts.st_mode & 07777, 0640u);  // the replaced file's permissions stay
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ(Files(), (std::set<std::string>{"in.d", "in.d/notes.txt", "in.d/notes.txt.QQ"}));

  // The six # marks become the capture groups 1 to 6, in the order of the text: decoding clocks,
  // KB/s, MB/s, total clocks, memcpy MB/s and ratio.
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
  // The matches point into run.out, so run must outlive them.
  std::smatch numbers;
  ASSERT_TRUE(std::regex_match(run.out, numbers, pattern)) << run.out;
  const long decode = std::stol(numbers[1]), kbs = std::stol(numbers[2]),
             mbs = std::stol(numbers[3]), total = std::stol(numbers[4]),
             copy = std::stol(numbers[5]), ratio = std::stol(numbers[6]);
  EXPECT_GE(decode, 1);
  // The cast drops the fraction before the shift divides by 1024. With decode at 1, 1785000 >> 10
  // gives 1743 KB/s, and the next line then expects 1 MB/s.
  EXPECT_EQ(kbs, static_cast<long>(1785.0 / decode * 1000.0) >> 10);
  EXPECT_EQ(mbs, kbs >> 10);
  EXPECT_GE(total, decode);
  // A printed memcpy speed of 0 would divide by zero here, so the ratio then goes unchecked.
  // Otherwise copy is scaled to KB/s first: 1743 against 10 MB/s is 174300 / 10240, or 17%.
  if (copy > 0) EXPECT_EQ(ratio, kbs * 100 / (copy * 1024));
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

// This name passes the mode test, but stripping leaves a leading dot alone, so the output name
// would equal the input name and the restore would write over its container.
TEST_F(CliTest, ANameThatIsOnlyTheExtensionIsRefused) {
  const Bytes container = testing::ReadFileBytes(kSampleContainer);
  testing::WriteFileBytes(Path(".QQ"), container);
  const ProgramRun run = Tesserine(".QQ");
  EXPECT_EQ(run.status, 1);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the reason after it open.
  EXPECT_EQ(LastLine(run.out).rfind("Tesserine: Can't decompress .QQ", 0), 0u) << run.out;
  EXPECT_EQ(testing::ReadFileBytes(Path(".QQ")), container);
  EXPECT_EQ(Files(), std::set<std::string>{".QQ"});
}

// The output name may be the container under another name: x.QQ a link to
// x, or a hard link of it. The restore refuses it and the container stays.
TEST_F(CliTest, ARestoreNeverReplacesItsOwnContainer) {
  const Bytes container = testing::ReadFileBytes(kSampleContainer);
  testing::WriteFileBytes(Path("soft"), container);
  // A relative link target is resolved from the link's own folder, so the bare name is right here.
  // The hard link below needs the full path of its existing file.
  fs::create_symlink("soft", Path("soft.QQ"));
  testing::WriteFileBytes(Path("hard"), container);
  fs::create_hard_link(Path("hard"), Path("hard.QQ"));
  // The list holds C strings; building a std::string from them lets name + ".QQ" concatenate.
  for (const std::string name : {"soft", "hard"}) {
    const ProgramRun run = Tesserine(name + ".QQ");
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_EQ(LastLine(run.out), "Tesserine: Can't decompress " + name + ".QQ: " + name +
                                     " is another name of the container itself, which the"
                                     " output would replace.")
        << name;
    EXPECT_EQ(testing::ReadFileBytes(Path(name)), container) << name;
  }
  EXPECT_EQ(Files(), (std::set<std::string>{"hard", "hard.QQ", "soft", "soft.QQ"}));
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
  // The test itself writes the container, outside the limited shell, so the limit can stop only
  // the program's output.
  testing::WriteFileBytes(Path("big.txt.QQ"), testing::MakeContainer(text, 7));
  // An ignored signal stays ignored in the program that the shell starts, which is why the trap
  // works from outside.
  const ProgramRun run = Tesserine("big.txt.QQ", "ulimit -f 20 && trap '' XFSZ &&");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out).rfind("Tesserine: Can't write file big.txt: ", 0), 0u) << run.out;
  EXPECT_EQ(Files(), std::set<std::string>{"big.txt.QQ"});
}

}  // namespace
}  // namespace tesserine
