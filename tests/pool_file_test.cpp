// The grouped decimal rendering, the pool file's name and its bytes on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "formats/pool_file.h"
#include "test_containers.h"

namespace tesserine {
namespace {

using testing::Bytes;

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
    EXPECT_EQ(RenderGroupedDecimal(c.value, buffer, 10), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.value;
    EXPECT_EQ(buffer[27], '#') << "wrote past its 27 bytes";
  }
}

TEST(PoolFileNameTest, TakesTheOrdersLastThreeDigits) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {7, "BB007.txt"}, {1, "BB001.txt"}, {255, "BB255.txt"}, {1007, "BB007.txt"}, {0, "BB000.txt"}};
  for (const auto& [order, expected] : cases) {
    char name[kPoolFileNameSize];
    FormPoolFileName(order, name);
    EXPECT_STREQ(name, expected) << order;
  }
}

class PoolFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTemporaryFolder("pool");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// Every byte value goes to disk and comes back unchanged: no newline or
// end-of-file translation, zero bytes included.
TEST_F(PoolFileTest, BlocksGoToDiskAndBackUnchanged) {
  const std::string name = dir_ + "/BB007.txt";
  const Bytes blocks = std::string("\0\n\r\x1a\xff\x80z", 7) + testing::AllByteValues(7 * 300, 3);
  std::FILE* pool = nullptr;
  ASSERT_TRUE(Succeeded(CreatePoolFile(name.c_str(), &pool)));
  for (std::size_t i = 0; i < blocks.size(); i += 7)
    ASSERT_TRUE(Succeeded(
        WritePoolBlock(pool, reinterpret_cast<const unsigned char*>(blocks.data() + i), 7)));
  ASSERT_TRUE(Succeeded(ClosePoolFile(pool)));
  EXPECT_EQ(testing::ReadFileBytes(name), blocks);

  std::int64_t length = 0;
  ASSERT_TRUE(Succeeded(OpenPoolFile(name.c_str(), &pool, &length)));
  ASSERT_EQ(length, static_cast<std::int64_t>(blocks.size()));
  Bytes loaded(blocks.size(), '\0');
  ASSERT_TRUE(Succeeded(LoadPoolFile(pool, length, reinterpret_cast<unsigned char*>(loaded.data()))));
  EXPECT_EQ(loaded, blocks);
}

TEST_F(PoolFileTest, APoolFileLongerThanTheReloadBufferIsRefusedUnread) {
  const std::string name = dir_ + "/BB007.txt";
  testing::WriteFileBytes(name, "");
  ASSERT_EQ(truncate(name.c_str(), kReloadBufferSize + 1), 0);  // sparse: no disk space used
  std::FILE* pool = nullptr;
  std::int64_t length = 0;
  ASSERT_TRUE(Succeeded(OpenPoolFile(name.c_str(), &pool, &length)));
  unsigned char unused = 0;
  const Failure result = LoadPoolFile(pool, length, &unused);  // nothing may be read into it
  EXPECT_EQ(result.status, Status::kPoolFileTooLarge);
  EXPECT_EQ(result.found, kReloadBufferSize + 1);
}

TEST_F(PoolFileTest, MissingAndUncreatablePoolFilesAreReported) {
  std::FILE* pool = nullptr;
  std::int64_t length = 0;
  EXPECT_EQ(OpenPoolFile((dir_ + "/BB007.txt").c_str(), &pool, &length).status,
            Status::kCannotUploadPoolFile);
  EXPECT_EQ(CreatePoolFile(dir_.c_str(), &pool).status, Status::kCannotCreatePoolFile);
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
