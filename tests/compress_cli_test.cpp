// Compression run as a user runs it: the container, BB007.txt and every line
// of output, byte for byte, and the refusals that must leave files intact.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "decompressor/rebuild.h"
#include "frontend/program_buffers.h"
#include "formats/container.h"
#include "program_run.h"
#include "test_containers.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing::Banner;
using testing::Bytes;
using testing::CliTest;
using testing::kSampleContainer;
using testing::kSampleText;
using testing::LastLine;
using testing::OutputPattern;
using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

using Names = std::set<std::string>;

// Everything a compression of `name` prints after the banner, with "#" for
// the timings; `count`, `distinct` and `gain` are the census's figures.
std::string CompressionOutput(const std::string& name, long length, long distinct, long gain) {
  const long count = length - 6;
  return "\nAllocating 384MB ... OK\n"
         "\nEnforcing BB order 7 ...\n"
         "Size of incoming file or Strnglen: " + std::to_string(length) + "\n"
         "\nSorting " + std::to_string(count) + " Pointers to Building-Blocks 7 chars in size ...\n"
         "Allocated memory for pointers-to-words in MB: " + std::to_string(count * 8 / 1048576 + 1) +
         "\nSort took: # clocks\n"
         "Writing Sorted Building-Blocks to BB007.txt ...\n"
         "Patternlen:7|" + std::to_string(length) + "-7+1|linecounterRL:" +
         std::to_string(distinct) + "|" + std::to_string(count - distinct) + "\n"
         "Gain(reduced-size) or Strnglen-(Patternlen*linecounterRL+3*(Strnglen/Patternlen)"
         "+(Strnglen%Patternlen)): " + std::to_string(gain) + "\n"
         "\nMaximum compression (or minimum expansion) for order: 7\n"
         "\nCreating " + name + ".QQ ...\n"
         "\nTesserine .QQ dumping time: # clocks\n"
         "Tesserine total time: # clocks\n";
}

struct ShortText {
  const char* what;
  Bytes text;
  long distinct, gain;
  std::size_t container_length;
  Bytes pool;
};

const ShortText kShortTexts[] = {
    {"6 bytes", "abcdef", 0, 0, 285, ""},
    {"7 bytes", "abcdefg", 1, -3, 289, "abcdefg"},
    {"14 equal bytes", Bytes(14, 'z'), 1, 1, 292, "zzzzzzz"},
    {"two equal blocks and literals", "abcdefgabcdefgXY", 9, -55, 350,
     "abcdefgbcdefgXbcdefgacdefgXYcdefgabdefgabcefgabcdfgabcdegabcdef"},
    {"control bytes", Bytes("\0\n\r\x1a\0\n\r\x1a\0\n\r\x1a\r\n", 14), 6, -34, 327,
     Bytes("\x00\x0a\x0d\x1a\x00\x0a\x0d" "\x0a\x0d\x1a\x00\x0a\x0d\x1a"
           "\x0d\x1a\x00\x0a\x0d\x1a\x00" "\x0d\x1a\x00\x0a\x0d\x1a\x0d"
           "\x1a\x00\x0a\x0d\x1a\x00\x0a" "\x1a\x00\x0a\x0d\x1a\x0d\x0a", 42)},
};

TEST_F(CliTest, ShortTextsGiveTheirContainerPoolFileAndCensusLines) {
  for (const ShortText& c : kShortTexts) {
    fs::remove(Path("BB007.txt"));
    fs::remove(Path("t.txt.QQ"));
    WriteFileBytes(Path("t.txt"), c.text);
    const ProgramRun run = Tesserine("t.txt");
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.out;
    std::smatch numbers;
    ASSERT_TRUE(std::regex_match(
        run.out, numbers,
        OutputPattern(Banner() + CompressionOutput("t.txt", long(c.text.size()), c.distinct, c.gain))))
        << c.what << "\n" << run.out;
    EXPECT_GE(std::stol(numbers[3]), std::stol(numbers[2])) << "total below dumping time";
    const Bytes container = ReadFileBytes(Path("t.txt.QQ"));
    EXPECT_EQ(container.size(), c.container_length) << c.what;
    EXPECT_EQ(container, testing::MakeContainer(c.text, 7)) << c.what;
    EXPECT_EQ(ReadFileBytes(Path("BB007.txt")), c.pool) << c.what;
    EXPECT_EQ(Files(), (Names{"t.txt", "t.txt.QQ", "BB007.txt"})) << c.what;
  }
}

TEST_F(CliTest, TheFieldsPoolTriadsAndLiteralsFollowTheHeader) {
  WriteFileBytes(Path("t.txt"), "abcdefgabcdefgXY");
  ASSERT_EQ(Tesserine("t.txt").status, 0);
  const Bytes container = ReadFileBytes(Path("t.txt.QQ"));
  ASSERT_EQ(container.size(), 350u);
  EXPECT_EQ(container.substr(0, kHeaderLength), kContainerHeader);
  EXPECT_EQ(container.substr(kHeaderLength),
            Bytes("\x07" "\x10\0\0\0" "\x3f\0\0\0", 9) +
                "abcdefgbcdefgXbcdefgacdefgXYcdefgabdefgabcefgabcdfgabcdegabcdef" +
                Bytes("\0\0\0\0\0\0", 6) + "XY");
}

TEST_F(CliTest, TextsShorterThanSixBytesAreRefusedWithoutFiles) {
  for (std::size_t length = 0; length < 6; ++length) {
    WriteFileBytes(Path("t.txt"), Bytes(length, 'a'));
    const ProgramRun run = Tesserine("t.txt");
    EXPECT_EQ(run.status, 1) << length;
    EXPECT_EQ(run.out, Banner() + "\nAllocating 384MB ... OK\n\nEnforcing BB order 7 ...\n"
                       "Size of incoming file or Strnglen: " + std::to_string(length) +
                       "\n\nSorting " + std::to_string(4294967290u + length) +
                       " Pointers to Building-Blocks 7 chars in size ...\n"
                       "Tesserine: Needed memory allocation denied!\n\n") << length;
    EXPECT_EQ(Files(), Names{"t.txt"}) << length;
  }
}

// A text whose container's name is longer than the folder takes is refused
// before the sort, with the system's reason, and BB007.txt is not touched.
TEST_F(CliTest, AContainerNameTooLongIsRefusedBeforeTheSort) {
  const std::string name(253, 't');  // and ".QQ": 256 bytes, one past the longest name
  WriteFileBytes(Path(name), "a text of some blocks");
  WriteFileBytes(Path("BB007.txt"), "kept");
  chmod(Path("BB007.txt").c_str(), 0600);
  const ProgramRun run = Tesserine(name);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Banner() + "\nAllocating 384MB ... OK\n\nEnforcing BB order 7 ...\n"
                     "Size of incoming file or Strnglen: 21\n"
                     "Tesserine: Can't write file " + name + ".QQ: File name too long\n");
  EXPECT_EQ(ReadFileBytes(Path("BB007.txt")), "kept");
  EXPECT_EQ(Files(), (Names{name, "BB007.txt"}));
}

TEST_F(CliTest, TheSampleCompressesToTheShippedContainerAndBack) {
  fs::create_directory(Path("in.d"));
  fs::copy_file(kSampleText, Path("in.d/notes.txt"));
  for (int run = 0; run < 2; ++run) {  // the same text twice: the same container
    ASSERT_EQ(Tesserine("in.d/notes.txt").status, 0);
    EXPECT_EQ(ReadFileBytes(Path("in.d/notes.txt.QQ")), ReadFileBytes(kSampleContainer)) << run;
  }
  // The container lies beside its input, the pool file in the working folder.
  EXPECT_EQ(Files(), (Names{"in.d", "in.d/notes.txt", "in.d/notes.txt.QQ", "BB007.txt"}));
  fs::remove(Path("in.d/notes.txt"));
  EXPECT_EQ(Tesserine("in.d/notes.txt.QQ").status, 255);
  EXPECT_EQ(ReadFileBytes(Path("in.d/notes.txt")), ReadFileBytes(kSampleText));
}

TEST_F(CliTest, TextsOfManyKindsSurviveCompressionAndDecompression) {
  std::vector<Bytes> texts = {testing::EnglishLikeText(250000, 1),
                              testing::AllByteValues(70000, 2),
                              testing::EnglishLikeText(7 * 10000, 3),  // no literal bytes
                              Bytes(100003, '\0')};
  Bytes two_letters;
  for (unsigned i = 0, x = 1; i < 200000; ++i, x = x * 1103515245u + 12345u)
    two_letters += static_cast<char>('a' + (x >> 16) % 2);
  texts.push_back(two_letters);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    WriteFileBytes(Path("t.txt"), texts[i]);
    ASSERT_EQ(Tesserine("t.txt").status, 0) << i;
    fs::remove(Path("t.txt"));
    ASSERT_EQ(Tesserine("t.txt.QQ").status, 255) << i;
    EXPECT_EQ(ReadFileBytes(Path("t.txt")), texts[i]) << i;
  }
}

TEST_F(CliTest, AnInputThatIsThePoolFileIsRefusedUntouched) {
  fs::create_directory(Path("in.d"));
  WriteFileBytes(Path("BB007.txt"), "the user's own BB007.txt");
  ASSERT_EQ(link(Path("BB007.txt").c_str(), Path("in.d/hard").c_str()), 0);
  ASSERT_EQ(symlink("../BB007.txt", Path("in.d/soft").c_str()), 0);
  for (const std::string& spelling : std::vector<std::string>{"BB007.txt", "./BB007.txt", "in.d/../BB007.txt",
                                     dir_ + "/BB007.txt", "in.d/hard", "in.d/soft"}) {
    const ProgramRun run = Tesserine("'" + spelling + "'");
    EXPECT_EQ(run.status, 1) << spelling;
    EXPECT_EQ(LastLine(run.out),
              "Tesserine: Can't compress " + spelling + ": it is the BBs pool file BB007.txt of"
              " this folder, which compression overwrites. Rename it, or compress it from another"
              " folder.") << spelling;
    EXPECT_EQ(ReadFileBytes(Path("BB007.txt")), "the user's own BB007.txt") << spelling;
    EXPECT_EQ(Files(), (Names{"BB007.txt", "in.d", "in.d/hard", "in.d/soft"})) << spelling;
  }
  // Another folder's BB007.txt is only a text.
  fs::remove(Path("in.d/hard"));  // else the pool file has two names, and is refused
  WriteFileBytes(Path("in.d/BB007.txt"), "a text named like a pool file");
  EXPECT_EQ(Tesserine("in.d/BB007.txt").status, 0);
  EXPECT_EQ(ReadFileBytes(Path("in.d/BB007.txt")), "a text named like a pool file");
}

TEST_F(CliTest, FilesThatCannotBeCreatedAreReported) {
  WriteFileBytes(Path("t.txt"), "abcdefgabcdefgXY");
  fs::create_directory(Path("BB007.txt"));
  ProgramRun run = Tesserine("t.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't create file BB007.txt: it is a folder. The BBs"
                               " pool file must be a plain file of your own with a single name:"
                               " compress from a folder of your own, or remove it if you may."
                               " Nothing was written.");
  EXPECT_EQ(Files(), (Names{"t.txt", "BB007.txt"}));

  fs::remove(Path("BB007.txt"));
  fs::create_directory(Path("t.txt.QQ"));
  run = Tesserine("t.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't open file t.txt.QQ ");
  EXPECT_EQ(run.out.find("\nSorting "), std::string::npos) << "refused only after the sort";
  EXPECT_EQ(Files(), (Names{"t.txt", "t.txt.QQ"}));
}

TEST_F(CliTest, CompressionWriteFailuresLeaveNoContainer) {
  // A file size limit of 100 blocks (50 or 100 KiB, as the shell counts
  // them), with SIGXFSZ ignored so that the write fails instead of killing
  // the program. First a text whose pool file needs about 2.1 MB.
  WriteFileBytes(Path("t.txt"), testing::AllByteValues(300000, 4));
  ProgramRun run = Tesserine("t.txt", "ulimit -f 100 && trap '' XFSZ &&");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't write file BB007.txt: File too large");
  EXPECT_EQ(Files(), (Names{"t.txt", "BB007.txt"}));

  // Then 1,000 distinct bytes over and over: a pool of 7,000 bytes, and a
  // container of about 860 KB.
  WriteFileBytes(Path("t.txt"), testing::RepeatedRecord(2000000, 5));
  run = Tesserine("t.txt", "ulimit -f 100 && trap '' XFSZ &&");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't write file t.txt.QQ: File too large");
  EXPECT_EQ(Files(), (Names{"t.txt", "BB007.txt"}));
  EXPECT_EQ(ReadFileBytes(Path("BB007.txt")).size(), 7000u);
}

TEST_F(CliTest, InputsPastTheLengthLimitAreRefusedUnread) {
  // Sparse files: their length is real, their blocks take no disk space.
  for (const long long length : {402653185LL, 0x7FFFFFFFLL, 0x80000000LL, 0x100000006LL}) {
    WriteFileBytes(Path("t.txt"), "");
    ASSERT_EQ(truncate(Path("t.txt").c_str(), length), 0);
    const ProgramRun run = Tesserine("t.txt");
    EXPECT_EQ(run.status, 1) << length;
    EXPECT_EQ(run.out, Banner() + "\nAllocating 384MB ... OK\n"
                                  "Tesserine: File cannot be loaded, it exceeds 384MB limit.\n")
        << length;
    EXPECT_EQ(Files(), Names{"t.txt"}) << length;
  }
}

TEST_F(CliTest, InputsThatCannotBeReadAreReported) {
  // A folder opens but holds no text; a sysfs file claims 4096 bytes and
  // yields fewer.
  fs::create_directory(Path("folder"));
  ProgramRun run = Tesserine("folder");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), "Tesserine: Can't open file folder ");
  const char* sysfs = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat facts;
  if (stat(sysfs, &facts) != 0 || facts.st_size != 4096) GTEST_SKIP() << "no such sysfs file";
  run = Tesserine(sysfs);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.out), std::string("Tesserine: Can't read file ") + sysfs +
                                   ": the file ends early");
  EXPECT_EQ(Files(), Names{"folder"});
}

TEST_F(CliTest, CompressionAllocationFailuresAreReportedWithTheirEmptyLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits below allow";
#endif
  // 20 MB of text needs 160 MB of block pointers: with 500 MB of address
  // space the 384 MiB text buffer fits and they do not.
  WriteFileBytes(Path("t.txt"), Bytes(20000000, 'a'));
  ProgramRun run = Tesserine("t.txt", "ulimit -v 500000 &&");
  EXPECT_EQ(run.status, 1);
  const std::string no_pointers =
      "\nSorting 19999994 Pointers to Building-Blocks 7 chars in size ...\n"
      "Tesserine: Needed memory allocation denied!\n\n";
  ASSERT_GE(run.out.size(), no_pointers.size());
  EXPECT_EQ(run.out.substr(run.out.size() - no_pointers.size()), no_pointers);
  EXPECT_EQ(Files(), Names{"t.txt"});

  // With 900 MB the pointers fit, and the 768 MiB buffer for the pool does
  // not: no container is left, not even its header.
  run = Tesserine("t.txt", "ulimit -v 900000 &&");
  EXPECT_EQ(run.status, 1);
  const std::string no_reload =
      "\nCreating t.txt.QQ ...\nTesserine: Needed memory allocation denied!\n\n";
  ASSERT_GE(run.out.size(), no_reload.size());
  EXPECT_EQ(run.out.substr(run.out.size() - no_reload.size()), no_reload);
  EXPECT_EQ(Files(), (Names{"t.txt", "BB007.txt"}));
}

// Shell commands that start `runs` compressions of t0.txt, t1.txt ... at
// once in the folder and wait for all of them; run i leaves its output in
// out<i> and its exit status in status<i>.
std::string CompressionsAtOnce(const std::string& binary, int runs) {
  std::string script;
  for (int i = 0; i < runs; ++i) {
    const std::string n = std::to_string(i);
    script += "( '" + binary + "' t" + n + ".txt > out" + n + "; echo $? > status" + n + " ) & ";
  }
  return "{ " + script + "wait; }";
}

// Whether `container` decodes, and to what text.
bool RestoreInMemory(const Bytes& container, Bytes* restored) {
  static auto* text = static_cast<unsigned char*>(std::malloc(kTextBufferSize));
  if (text == nullptr) return false;
  ContainerFields fields;
  if (!Succeeded(DecodeContainer(reinterpret_cast<const unsigned char*>(container.data()),
                                 container.size(), text, kTextBufferSize, {}, &fields)))
    return false;
  restored->assign(reinterpret_cast<char*>(text), std::size_t(fields.original_size));
  return true;
}

// Compressions started together in one folder share BB007.txt. Each may be
// refused, but every container left must restore its own text.
TEST_F(CliTest, SimultaneousCompressionsInOneFolderLeaveOnlyTrueContainers) {
  constexpr int kRuns = 6;
  for (int i = 0; i < kRuns; ++i)
    WriteFileBytes(Path("t" + std::to_string(i) + ".txt"),
                   i % 2 == 0 ? testing::EnglishLikeText(400000 + 1000 * i, i)
                              : testing::AllByteValues(200000 + 1000 * i, i));
  Shell(CompressionsAtOnce(binary_, kRuns));
  for (int i = 0; i < kRuns; ++i) {
    const std::string name = "t" + std::to_string(i) + ".txt";
    const Bytes container = ReadFileBytes(Path(name + ".QQ"));
    const Bytes out = ReadFileBytes(Path("out" + std::to_string(i)));
    const Bytes status = ReadFileBytes(Path("status" + std::to_string(i)));
    if (status != "0\n") {  // refused: the pool file changed under this run
      EXPECT_EQ(status, "1\n") << name << ": " << LastLine(out);
      EXPECT_EQ(LastLine(out).rfind("Tesserine: ", 0), 0u) << name << ": " << LastLine(out);
      EXPECT_TRUE(container.empty()) << name;
      continue;
    }
    Bytes restored;
    ASSERT_TRUE(RestoreInMemory(container, &restored)) << name;
    EXPECT_EQ(restored, ReadFileBytes(Path(name))) << name;
  }
}

// A compression that finds BB007.txt locked by another waits for it, says
// so, and then compresses as if it had been alone. The test holds the lock
// on a private BB007.txt, as another compression would, until the run has
// said that it waits; the program flushes nothing itself there, so the line
// in the file shows that standard output is line-buffered also when it is
// not a terminal. Where the name was given to another file meanwhile,
// the run starts over on the name and leaves the file it waited on alone.
TEST_F(CliTest, ACompressionWaitsForTheOneHoldingThePoolFile) {
  const Bytes text = testing::EnglishLikeText(20000, 3);
  const Bytes container = testing::MakeContainer(text, 7);
  const auto* fields = reinterpret_cast<const unsigned char*>(container.data()) + kOrderOffset;
  const Bytes pool = container.substr(kPrefixLength,
                                      std::size_t(DecodeContainerFields(fields).pool_length));
  WriteFileBytes(Path("t.txt"), text);
  for (const bool renamed_meanwhile : {false, true}) {
    fs::remove(Path("BB007.txt"));
    fs::remove(Path("t.txt.QQ"));
    const int holder = open(Path("BB007.txt").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(write(holder, "the other run's pool", 20), 20);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    // The run, in the test's folder, its output in "out".
    char* argv[] = {binary_.data(), const_cast<char*>("t.txt"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, binary_.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    const std::string waiting =
        "\nTesserine: waiting for BB007.txt, which another process holds locked (another"
        " compression in this folder?) ...\n";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFileBytes(Path("out")).find(waiting) == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "it did not wait";
    if (renamed_meanwhile) fs::rename(Path("BB007.txt"), Path("kept.pool"));
    close(holder);  // the other compression is done with the file
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Bytes out = ReadFileBytes(Path("out"));
    EXPECT_NE(out.find(waiting + "Writing Sorted Building-Blocks to BB007.txt ...\n"),
              std::string::npos) << out;
    EXPECT_EQ(LastLine(out).rfind("Tesserine total time: ", 0), 0u) << LastLine(out);
    EXPECT_EQ(ReadFileBytes(Path("t.txt.QQ")), container) << renamed_meanwhile;
    EXPECT_EQ(ReadFileBytes(Path("BB007.txt")), pool) << renamed_meanwhile;
    if (renamed_meanwhile) EXPECT_EQ(ReadFileBytes(Path("kept.pool")), "the other run's pool");
  }
}

// Compressions started together in one folder take turns with BB007.txt:
// every one of them finishes, and every container restores its own text.
TEST_F(CliTest, SimultaneousCompressionsInOneFolderAllFinish) {
  constexpr int kRuns = 6;
  for (int i = 0; i < kRuns; ++i)
    WriteFileBytes(Path("t" + std::to_string(i) + ".txt"),
                   testing::EnglishLikeText(300000 + 1000 * i, 10 + i));
  Shell(CompressionsAtOnce(binary_, kRuns));
  for (int i = 0; i < kRuns; ++i) {
    const std::string name = "t" + std::to_string(i) + ".txt";
    EXPECT_EQ(ReadFileBytes(Path("status" + std::to_string(i))), "0\n")
        << name << ": " << LastLine(ReadFileBytes(Path("out" + std::to_string(i))));
    const Bytes container = ReadFileBytes(Path(name + ".QQ"));
    Bytes restored;
    ASSERT_TRUE(RestoreInMemory(container, &restored)) << name;
    EXPECT_EQ(restored, ReadFileBytes(Path(name))) << name;
  }
}

}  // namespace
}  // namespace tesserine
