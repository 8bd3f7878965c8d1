// The grouped decimal rendering, the pool file's name, its bytes on disk,
// and what may lie under its name in a folder that others can write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "formats/grouped_decimal.h"
#include "formats/pool_file.h"
#include "platform/pool_file_lock.h"
#include "platform/stream_io.h"
#include "test_containers.h"

namespace tesserine {
namespace {

using testing::Bytes;
using testing::FactsOf;

TEST(RenderGroupedDecimalTest, RendersTwentyDigitPlacesInGroupsOfThree) {
  struct Case {
    std::uint64_t value;
    const char* expected;
  };
  const Case cases[] = {
      {0, "00,000,000,000,000,000,000"},
      {7, "00,000,000,000,000,000,007"},
      {1000, "00,000,000,000,000,001,000"},
      {1234567, "00,000,000,000,001,234,567"},
      {18446744073709551615ull, "18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(RenderGroupedDecimal(c.value, buffer), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.value;
    EXPECT_EQ(buffer[27], '#') << "wrote past its 27 bytes";
  }
}

TEST(PoolFileNameTest, TakesTheOrdersLastThreeDigits) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {7, "BB007.txt"}, {1, "BB001.txt"}, {255, "BB255.txt"}, {1007, "BB007.txt"}, {0, "BB000.txt"}};
  for (const auto& [order, expected] : cases) {
    EXPECT_STREQ(PoolFileNameFor(order).text, expected) << order;
  }
}

void NoNotice(const char*) {}

class PoolFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTemporaryFolder("pool");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// Every byte value goes to disk and comes back unchanged, through the
// stream that wrote it: no newline or end-of-file translation, zero bytes
// included. The file is private whatever the umask.
TEST_F(PoolFileTest, BlocksGoToDiskAndBackUnchanged) {
  const std::string name = dir_ + "/BB007.txt";
  const Bytes blocks = std::string("\0\n\r\x1a\xff\x80z", 7) + testing::AllByteValues(7 * 300, 3);
  for (const mode_t mask : {0022, 0077, 0277}) {
    std::filesystem::remove(name);
    const mode_t previous = umask(mask);
    std::FILE* pool = nullptr;
    const Failure acquired = AcquirePoolFile(name.c_str(), NoNotice, &pool);
    umask(previous);
    ASSERT_TRUE(Succeeded(acquired)) << mask;
    for (std::size_t i = 0; i < blocks.size(); i += 7)
      ASSERT_TRUE(Succeeded(
          WriteToStream(pool, reinterpret_cast<const unsigned char*>(blocks.data() + i), 7)));
    ASSERT_TRUE(Succeeded(FlushStream(pool)));
    EXPECT_EQ(testing::ReadFileBytes(name), blocks);
    EXPECT_EQ(FactsOf(name).st_mode & 07777, 0600u) << mask;

    std::size_t length = 0;
    Bytes loaded(blocks.size(), '\0');
    ASSERT_TRUE(Succeeded(LoadPoolFile(pool, reinterpret_cast<unsigned char*>(loaded.data()),
                                       std::int64_t(loaded.size()), &length)));
    EXPECT_EQ(length, static_cast<std::int64_t>(blocks.size()));
    EXPECT_EQ(loaded, blocks);
    ReleasePoolFile(pool);
  }
}

TEST_F(PoolFileTest, APoolFileLongerThanTheBufferIsRefusedUnread) {
  const std::string name = dir_ + "/BB007.txt";
  std::FILE* pool = nullptr;
  ASSERT_TRUE(Succeeded(AcquirePoolFile(name.c_str(), NoNotice, &pool)));
  constexpr std::int64_t kCapacity = 1 << 20;
  ASSERT_EQ(ftruncate(fileno(pool), kCapacity + 1), 0);
  std::size_t length = 0;
  unsigned char unused = 0;
  const Failure result = LoadPoolFile(pool, &unused, kCapacity, &length);  // nothing may be read
  EXPECT_EQ(result.status, Status::kPoolFileTooLarge);
  EXPECT_EQ(result.found, kCapacity + 1);
  ReleasePoolFile(pool);
}

// Whatever else lies under the name is refused with its reason, before a
// byte is written anywhere.
TEST_F(PoolFileTest, NamesThatAreNotAPrivateFileOfOursAreRefusedUntouched) {
  const std::string name = dir_ + "/BB007.txt";
  const std::string victim = dir_ + "/victim";
  using Plant = int (*)(const char* name, const char* victim);
  struct Case {
    const char* what;
    Plant plant;
    UnsafeFile why;
  };
  const Case cases[] = {
      {"a link to a file", [](const char* n, const char* v) { return symlink(v, n); }, UnsafeFile::kSymbolicLink},
      {"a dangling link", [](const char* n, const char*) { return symlink("victim.new", n); },
       UnsafeFile::kSymbolicLink},
      {"a hard link", [](const char* n, const char* v) { return link(v, n); }, UnsafeFile::kHardLinks},
      {"a FIFO", [](const char* n, const char*) { return mkfifo(n, 0666); }, UnsafeFile::kFifo},
      {"a socket", [](const char* n, const char*) { return mknod(n, S_IFSOCK | 0666, 0); }, UnsafeFile::kSocket},
      {"a folder", [](const char* n, const char*) { return mkdir(n, 0777); }, UnsafeFile::kFolder},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(name);
    testing::WriteFileBytes(victim, "the victim's file");
    chmod(victim.c_str(), 0600);
    ASSERT_EQ(c.plant(name.c_str(), victim.c_str()), 0) << c.what;
    std::FILE* pool = nullptr;
    const Failure failure = AcquirePoolFile(name.c_str(), NoNotice, &pool);
    EXPECT_EQ(failure.status, Status::kUnsafePoolFile) << c.what;
    EXPECT_EQ(failure.found, static_cast<std::int64_t>(c.why)) << c.what;
    EXPECT_EQ(pool, nullptr) << c.what;
    EXPECT_EQ(testing::ReadFileBytes(victim), "the victim's file") << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/victim.new")) << c.what;
  }
  // Another user's file, even for root.
  if (geteuid() != 0) return;
  std::filesystem::remove_all(name);
  testing::WriteFileBytes(name, "nobody's");
  ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
  std::FILE* pool = nullptr;
  const Failure failure = AcquirePoolFile(name.c_str(), NoNotice, &pool);
  EXPECT_EQ(failure.status, Status::kUnsafePoolFile);
  EXPECT_EQ(failure.found, static_cast<std::int64_t>(UnsafeFile::kOtherOwner));
  EXPECT_EQ(testing::ReadFileBytes(name), "nobody's");
}

// A private file of ours is reused in place. One that others could open is
// replaced by a new file, so that a descriptor opened on it earlier neither
// sees the new blocks nor holds up the run with its lock.
TEST_F(PoolFileTest, OurFileIsReusedWhenPrivateAndReplacedWhenOthersCouldOpenIt) {
  const std::string name = dir_ + "/BB007.txt";
  alarm(60);  // a run that waited on the lock held below would wait for ever
  for (const mode_t mode : {0600, 0400, 0644, 0660, 0606}) {
    if (mode == 0400 && geteuid() != 0) continue;  // only root may open it to write
    testing::WriteFileBytes(name, "an old pool");
    chmod(name.c_str(), mode);
    const ino_t old_inode = FactsOf(name).st_ino;
    const int earlier = open(name.c_str(), O_RDONLY);  // someone's, from before
    ASSERT_GE(earlier, 0);
    const bool replaced = (mode & 077) != 0;
    // A lock on a private file can only be another run of ours; that one
    // is waited for (see the end-to-end tests), so it is not held here.
    if (replaced) ASSERT_EQ(flock(earlier, LOCK_EX | LOCK_NB), 0);
    std::FILE* pool = nullptr;
    ASSERT_TRUE(Succeeded(AcquirePoolFile(name.c_str(), NoNotice, &pool))) << mode;
    ASSERT_TRUE(Succeeded(WriteToStream(pool, reinterpret_cast<const unsigned char*>("abcdefg"), 7)));
    ASSERT_TRUE(Succeeded(FlushStream(pool)));
    EXPECT_EQ(testing::ReadFileBytes(name), "abcdefg") << mode;
    EXPECT_EQ(FactsOf(name).st_mode & 07777, 0600u) << mode;
    EXPECT_EQ(FactsOf(name).st_ino != old_inode, replaced) << mode;
    char seen[16] = {};
    EXPECT_EQ(pread(earlier, seen, sizeof seen, 0), replaced ? 11 : 7) << mode;
    ReleasePoolFile(pool);
    close(earlier);
    std::filesystem::remove(name);
  }
  alarm(0);
}

TEST_F(PoolFileTest, SameFileSeesThroughOtherSpellingsAndLinks) {
  const std::string name = dir_ + "/BB007.txt";
  testing::WriteFileBytes(name, "text");
  testing::WriteFileBytes(dir_ + "/other.txt", "text");
  ASSERT_EQ(link(name.c_str(), (dir_ + "/hard").c_str()), 0);
  ASSERT_EQ(symlink(name.c_str(), (dir_ + "/soft").c_str()), 0);
  std::FILE* stream = std::fopen(name.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  for (const char* spelling : {"/BB007.txt", "/./BB007.txt", "//BB007.txt", "/hard", "/soft"})
    EXPECT_TRUE(IsSameFile(stream, (dir_ + spelling).c_str())) << spelling;
  EXPECT_FALSE(IsSameFile(stream, (dir_ + "/other.txt").c_str()));
  EXPECT_FALSE(IsSameFile(stream, (dir_ + "/absent").c_str()));
  std::fclose(stream);
}

}  // namespace
}  // namespace tesserine
