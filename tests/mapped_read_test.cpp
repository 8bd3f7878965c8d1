// A container is restored from its mapping in the page cache where the
// file can be mapped under a lease, and read into the pool buffer where it
// can't; both ways must give the same bytes and the same outcome.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/container.h"
#include "platform/mapped_file.h"
#include "program_run.h"
#include "test_containers.h"

namespace tesserine {
namespace {

using testing::Bytes;

class MappedReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTemporaryFolder("mapped");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (dir_.empty()) return;
    const int removed = std::system(("rm -rf '" + dir_ + "'").c_str());
    EXPECT_EQ(removed, 0) << "rm -rf '" << dir_ << "' failed";
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// Every length around a page's end: the slack after the file is there and
// reads as zeros, even where the file ends exactly at a page boundary.
TEST_F(MappedReadTest, MapsTheWholeFileWithZeroSlackAfterIt) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (const std::size_t length : {std::size_t{1}, page - 1, page, page + 1, 3 * page + 7}) {
    const Bytes bytes = testing::AllByteValues(length, 5);
    testing::WriteFileBytes(Path("f"), bytes);
    std::FILE* stream = std::fopen(Path("f").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::fgetc(stream);  // the stream's position does not matter
    MappedFile mapped;
    ASSERT_TRUE(MapWholeFile(stream, length, &mapped)) << length;
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(mapped.bytes), length), bytes) << length;
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(mapped.bytes) + length, kMappedSlack),
              Bytes(kMappedSlack, '\0'))
        << length;
    Unmap(&mapped);
    EXPECT_EQ(mapped.bytes, nullptr);
    std::fclose(stream);
  }
}

// What can't be mapped as it stands is left to the reader: a length that
// is not the file's, an empty file, a pipe, a stream with no file.
TEST_F(MappedReadTest, RefusesWhatIsNotTheWholeRegularFile) {
  testing::WriteFileBytes(Path("f"), "0123456789");
  testing::WriteFileBytes(Path("empty"), "");
  std::FILE* file = std::fopen(Path("f").c_str(), "rb");
  std::FILE* empty = std::fopen(Path("empty").c_str(), "rb");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::FILE* pipe_stream = fdopen(ends[0], "rb");
  char memory[16] = "0123456789";
  std::FILE* memory_stream = fmemopen(memory, 10, "rb");
  ASSERT_TRUE(file && empty && pipe_stream && memory_stream);

  const struct {
    const char* what;
    std::FILE* stream;
    std::size_t length;
  } cases[] = {{"shorter", file, 9}, {"longer", file, 11}, {"empty", empty, 0},
               {"pipe", pipe_stream, 10}, {"memory", memory_stream, 10}};
  for (const auto& c : cases) {
    MappedFile mapped;
    EXPECT_FALSE(MapWholeFile(c.stream, c.length, &mapped)) << c.what;
    EXPECT_EQ(mapped.bytes, nullptr) << c.what;
  }
  for (std::FILE* stream : {file, empty, pipe_stream, memory_stream}) std::fclose(stream);
  close(ends[1]);
}

// One restore of `container` under the name x.QQ, by the program: as the
// container's owner, mapped under its lease, or as another user (nobody,
// for root), who gets no lease and reads it into the pool buffer, to be
// compared again at the end. Its status and what it left under the name x.
struct Restored {
  int status = 0;
  bool has_output = false;
  Bytes output;
};

class MappedOrReadTest : public testing::UnprivilegedCliTest {
 protected:
  Restored Restore(const Bytes& container, bool mapped) {
    std::filesystem::remove(Path("x"));
    testing::WriteFileBytes(Path("x.QQ"), container);
    chmod(Path("x.QQ").c_str(), 0644);
    const testing::ProgramRun run = mapped ? Tesserine("x.QQ") : AsUser("x.QQ");
    Restored restored;
    restored.status = run.status;
    restored.has_output = testing::FactsOf(Path("x")).st_mode != 0;
    restored.output = testing::ReadFileBytes(Path("x"));
    return restored;
  }
};

// Texts of several orders, the exact path above order 8, the empty text,
// and damage that only the rebuild can find: mapped or read, the same.
TEST_F(MappedOrReadTest, MappedAndReadContainersRestoreAlike) {
  if (geteuid() != 0) GTEST_SKIP() << "a restore without a lease needs another user: root only";
  const Bytes text = testing::EnglishLikeText(20000, 3);
  Bytes damaged = testing::MakeContainer(text, 7);
  const ContainerFields fields = testing::FieldsOf(damaged);
  const auto fifth_from_last = static_cast<std::size_t>(kPrefixLength + fields.pool_length +
                                                        3 * (TriadCount(fields) - 5));
  testing::PutTriad(&damaged, fifth_from_last, 0xFFFFFF);  // past the last entry
  const struct {
    const char* what;
    Bytes container;
    bool restores;
  } cases[] = {
      {"order 7", testing::MakeContainer(text, 7), true},
      {"order 3", testing::MakeContainer(text.substr(0, 5001), 3), true},
      {"order 12", testing::MakeContainer(text.substr(0, 4003), 12), true},
      {"empty text", testing::MakeContainer("", 7), true},
      {"triad out of range", damaged, false},
  };
  for (const auto& c : cases) {
    const Restored mapped = Restore(c.container, true);
    const Restored read = Restore(c.container, false);
    EXPECT_EQ(mapped.status, read.status) << c.what;
    EXPECT_EQ(mapped.has_output, read.has_output) << c.what;
    EXPECT_EQ(mapped.output, read.output) << c.what;
    EXPECT_EQ(mapped.status == 255, c.restores) << c.what;
  }
  EXPECT_EQ(Restore(testing::MakeContainer(text, 7), true).output, text);
}

}  // namespace
}  // namespace tesserine
