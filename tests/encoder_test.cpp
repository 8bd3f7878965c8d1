// The block search, the triads, and whole compressions in memory checked
// against the reference container and the decoder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compressor/compress.h"
#include "compressor/encoder.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "test_containers.h"

namespace tesserine {
namespace {

using testing::Bytes;

const unsigned char* Raw(const Bytes& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Entry i of this pool is i as a big-endian number of `order` bytes, so the
// pool is sorted and any index can be named by its block.
Bytes NumberedPool(std::int64_t entries, int order) {
  Bytes pool(static_cast<std::size_t>(entries * order), '\0');
  for (std::int64_t i = 0; i < entries; ++i)
    for (int b = 0; b < 4 && b < order; ++b)
      pool[static_cast<std::size_t>(i * order + order - 1 - b)] = static_cast<char>(i >> (8 * b));
  return pool;
}

Bytes NumberedBlock(std::int64_t i, int order) {
  return NumberedPool(i + 1, order).substr(static_cast<std::size_t>(i * order));
}

TEST(FindBlockIndexTest, FindsEveryEntryOfPoolsOfAnySize) {
  for (std::int32_t entries = 1; entries <= 40; ++entries) {
    const Bytes pool = NumberedPool(entries, 7);
    for (std::int32_t i = 0; i < entries; ++i)
      EXPECT_EQ(FindBlockIndex(Raw(NumberedBlock(i, 7)), Raw(pool), entries, 7), i)
          << i << " of " << entries;
    EXPECT_EQ(FindBlockIndex(Raw(NumberedBlock(entries, 7)), Raw(pool), entries, 7),
              kNoBlockIndex);
  }
}

TEST(FindBlockIndexTest, ReportsBlocksThatAreNotInThePool) {
  // Even numbers from 2: 0 lies below the first entry, 51 above the last,
  // and every other odd number between two entries.
  Bytes pool;
  for (int i = 1; i <= 25; ++i) pool += NumberedBlock(2 * i, 7);
  EXPECT_EQ(FindBlockIndex(Raw(NumberedBlock(0, 7)), Raw(pool), 25, 7), kNoBlockIndex);
  for (int odd = 1; odd <= 51; odd += 2)
    EXPECT_EQ(FindBlockIndex(Raw(NumberedBlock(odd, 7)), Raw(pool), 25, 7), kNoBlockIndex) << odd;
  // An empty pool has no entry to compare with; a null pool proves it.
  EXPECT_EQ(FindBlockIndex(Raw(Bytes(7, 'a')), nullptr, 0, 7), kNoBlockIndex);
}

TEST(FindBlockIndexTest, ComparesBytesAsUnsigned) {
  const Bytes pool = Bytes("\x01zzzzzz") + "\x7fzzzzzz" + "\x80zzzzzz" + "\xffzzzzzz";
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(FindBlockIndex(Raw(pool.substr(7 * i, 7)), Raw(pool), 4, 7), i);
}

TEST(CheckPoolForOrderTest, AcceptsWholeAddressablePoolsOnly) {
  const std::pair<std::int64_t, bool> cases[] = {
      {0, true},   {7, true},   {8, false}, {6, false}, {kMaxPoolEntries * 7, true},
      {(kMaxPoolEntries + 1) * 7, false}};
  for (const auto& [length, accepted] : cases)
    EXPECT_EQ(Succeeded(CheckPoolForOrder(length, 7)), accepted) << length;
}

// Indexes from 65,536 up have a third byte; the largest is FF FF FF.
TEST(EncodeTriadsTest, WritesThreeBytesLeastSignificantFirst) {
  const Bytes pool = NumberedPool(kMaxPoolEntries, 7);
  const std::int64_t indexes[] = {0, 1, 255, 256, 65535, 65536, 0x123456, 16777215};
  Bytes text;
  for (const std::int64_t i : indexes) text += NumberedBlock(i, 7);
  Bytes triads(3 * std::size(indexes), '\0');
  ASSERT_TRUE(Succeeded(EncodeTriads(Raw(text), 0, std::size(indexes), 7, Raw(pool),
                                     static_cast<std::int32_t>(kMaxPoolEntries),
                                     reinterpret_cast<unsigned char*>(triads.data()))));
  EXPECT_EQ(triads, Bytes("\0\0\0" "\1\0\0" "\xff\0\0" "\0\1\0" "\xff\xff\0" "\0\0\1"
                          "\x56\x34\x12" "\xff\xff\xff", 24));
}

TEST(EncodeTriadsTest, AMissingBlockStopsWithItsOffset) {
  const Bytes pool = NumberedPool(10, 7);
  const Bytes text = NumberedBlock(3, 7) + NumberedBlock(4, 7) + NumberedBlock(99, 7);
  Bytes triads(9, '\0');
  const Failure result = EncodeTriads(Raw(text), 0, 3, 7, Raw(pool), 10,
                                      reinterpret_cast<unsigned char*>(triads.data()));
  EXPECT_EQ(result.status, Status::kBlockNotInPool);
  EXPECT_EQ(result.found, 14);
}

// The searches that run side by side for order 7 must give every block the
// index its own search gives, over pools of every small size and runs of
// blocks that fill the side-by-side groups or not, and stop at the first
// missing block wherever it falls in a group.
TEST(EncodeTriadsTest, SideBySideSearchesMatchOneSearchPerBlock) {
  std::mt19937 random(7);
  for (std::int64_t entries = 1; entries <= 70; ++entries) {
    const Bytes pool = NumberedPool(entries, 7);
    const auto blocks = static_cast<std::int64_t>(1 + random() % 100);
    Bytes text;
    std::vector<std::int32_t> expected;
    for (std::int64_t k = 0; k < blocks; ++k) {
      const auto i = static_cast<std::int64_t>(random() % std::uint32_t(entries));
      text += NumberedBlock(i, 7);
      expected.push_back(FindBlockIndex(Raw(NumberedBlock(i, 7)), Raw(pool),
                                        static_cast<std::int32_t>(entries), 7));
    }
    Bytes triads(static_cast<std::size_t>(3 * blocks), '\0');
    ASSERT_TRUE(Succeeded(EncodeTriads(Raw(text), 0, blocks, 7, Raw(pool),
                                       static_cast<std::int32_t>(entries),
                                       reinterpret_cast<unsigned char*>(triads.data()))));
    for (std::int64_t k = 0; k < blocks; ++k) {
      const auto* t = reinterpret_cast<const unsigned char*>(triads.data()) + 3 * k;
      ASSERT_EQ(t[0] | t[1] << 8 | t[2] << 16, expected[std::size_t(k)]) << entries << " " << k;
    }
    const auto missing = static_cast<std::int64_t>(random() % std::uint32_t(blocks));
    text.replace(static_cast<std::size_t>(7 * missing), 7, NumberedBlock(entries, 7));
    const Failure result = EncodeTriads(Raw(text), 0, blocks, 7, Raw(pool),
                                        static_cast<std::int32_t>(entries),
                                        reinterpret_cast<unsigned char*>(triads.data()));
    EXPECT_EQ(result.status, Status::kBlockNotInPool) << entries;
    EXPECT_EQ(result.found, 7 * missing) << entries;
  }
}

// A pool file can be damaged or replaced under the encoder: unsorted, with
// repeated entries, with any bytes. The side-by-side searches must still
// take one search's steps for every block, finding what it finds and
// stopping at the first block it misses, from any first block.
TEST(EncodeTriadsTest, SideBySideSearchesFollowOneSearchOverDamagedPools) {
  std::mt19937 random(11);
  for (int round = 0; round < 600; ++round) {
    const auto entries = static_cast<std::int32_t>(1 + random() % (round % 4 == 0 ? 6 : 70));
    Bytes pool(static_cast<std::size_t>(7 * entries), '\0');
    const unsigned alphabet = round % 2 == 0 ? 2 : 256;  // repeats, or high bytes
    for (char& byte : pool) byte = static_cast<char>(random() % alphabet);
    if (round % 3 == 0) {  // sorted, but with entries repeated
      std::vector<Bytes> sorted;
      for (std::int32_t i = 0; i < entries; ++i)
        sorted.push_back(pool.substr(std::size_t(7 * (i / 2 * 2)), 7));
      std::sort(sorted.begin(), sorted.end());
      pool.clear();
      for (const Bytes& entry : sorted) pool += entry;
    }
    const auto blocks = static_cast<std::int64_t>(1 + random() % 120);
    Bytes text;
    for (std::int64_t k = 0; k < blocks; ++k) {
      if (random() % 8 == 0) {  // a block that is likely nowhere in the pool
        for (int b = 0; b < 7; ++b) text += static_cast<char>(random() % 256);
      } else {
        text += pool.substr(std::size_t(7 * (random() % std::uint32_t(entries))), 7);
      }
    }
    const std::int64_t first = std::vector<std::int64_t>{0, 5, 33}[round % 3] % blocks;
    const std::int64_t count = blocks - first;
    Bytes expected(static_cast<std::size_t>(3 * count), '\0');
    std::int64_t expected_missing = -1;
    for (std::int64_t k = first; k < blocks && expected_missing < 0; ++k) {
      const std::int32_t index =
          FindBlockIndex(Raw(text) + 7 * k, Raw(pool), entries, 7);
      if (index == kNoBlockIndex) {
        expected_missing = 7 * k;
        break;
      }
      for (int b = 0; b < 3; ++b)
        expected[std::size_t(3 * (k - first) + b)] = static_cast<char>(index >> (8 * b));
    }
    Bytes triads(static_cast<std::size_t>(3 * count), '\0');
    const Failure result = EncodeTriads(Raw(text), first, count, 7, Raw(pool), entries,
                                        reinterpret_cast<unsigned char*>(triads.data()));
    if (expected_missing < 0) {
      ASSERT_TRUE(Succeeded(result)) << round;
      ASSERT_EQ(triads, expected) << round;
    } else {
      ASSERT_EQ(result.status, Status::kBlockNotInPool) << round;
      ASSERT_EQ(result.found, expected_missing) << round;
      const auto written = static_cast<std::size_t>(3 * (expected_missing / 7 - first));
      ASSERT_EQ(triads.substr(0, written), expected.substr(0, written)) << round;
    }
  }
}

// Whole compressions in memory, against the reference container built with
// the standard library, and back through the decoder.
class CompressInMemoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pool_ = static_cast<unsigned char*>(std::malloc(kPoolBufferSize));
    text_ = static_cast<unsigned char*>(std::malloc(kTextBufferSize));
  }
  static void TearDownTestSuite() {
    std::free(pool_);
    std::free(text_);
  }
  void SetUp() override {
    ASSERT_NE(pool_, nullptr);
    ASSERT_NE(text_, nullptr);
  }

  static Failure Compress(const Bytes& text, Bytes* container) {
    const auto length = static_cast<std::int32_t>(text.size());
    container->assign(static_cast<std::size_t>(ContainerCapacity(length)), '\0');
    std::int64_t used = 0;
    const Failure result =
        CompressInMemory(Raw(text), length, reinterpret_cast<unsigned char*>(container->data()),
                         static_cast<std::int64_t>(container->size()), &used);
    container->resize(Succeeded(result) ? static_cast<std::size_t>(used) : 0);
    return result;
  }

  static Bytes Decode(const Bytes& container) {
    ContainerFields fields;
    if (!Succeeded(DecodeContainer(Raw(container), container.size(), pool_, kPoolBufferSize,
                                   text_, kTextBufferSize, &fields)))
      return "(refused)";
    return Bytes(reinterpret_cast<const char*>(text_), static_cast<std::size_t>(fields.original_size));
  }

  static unsigned char* pool_;
  static unsigned char* text_;
};
unsigned char* CompressInMemoryTest::pool_ = nullptr;
unsigned char* CompressInMemoryTest::text_ = nullptr;

TEST_F(CompressInMemoryTest, MatchesTheReferenceContainerAndRoundTrips) {
  std::vector<Bytes> texts;
  for (std::size_t length = 6; length <= 80; ++length) {
    texts.push_back(testing::EnglishLikeText(length, static_cast<unsigned>(length)));
    texts.push_back(testing::AllByteValues(length, static_cast<unsigned>(length)));
    texts.push_back(Bytes(length, static_cast<char>(length % 3 == 0 ? '\0' : '\x1a')));
  }
  for (const std::size_t length : {1000, 4096, 65536, 300001}) {
    texts.push_back(testing::EnglishLikeText(length, 7));
    texts.push_back(testing::AllByteValues(length, 9));
  }
  std::mt19937 random(5);  // short periods and two-letter alphabets: many repeats
  for (int i = 0; i < 40; ++i) {
    Bytes text;
    const std::size_t length = 6 + random() % 3000;
    const unsigned period = 1 + random() % 20;
    for (std::size_t k = 0; k < length; ++k)
      text += i % 2 == 0 ? static_cast<char>('a' + k % period) : static_cast<char>('x' + random() % 2);
    texts.push_back(text);
  }
  for (const Bytes& text : texts) {
    Bytes container;
    ASSERT_TRUE(Succeeded(Compress(text, &container))) << text.size();
    ASSERT_EQ(container, testing::MakeContainer(text, 7)) << text.size();
    ASSERT_EQ(Decode(container), text) << text.size();
  }
}

// The encoder half run over pool files of the test's making, as another run
// or a damaged disk might leave them between the census and the encoder.
class EncoderPoolFileTest : public CompressInMemoryTest {
 protected:
  void SetUp() override {
    CompressInMemoryTest::SetUp();
    dir_ = testing::MakeTemporaryFolder("encoder");
    ASSERT_FALSE(dir_.empty());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // Runs the encoder on `text` with `pool` in BB007.txt, as the census
  // leaves it; returns the status, the last line printed in `last_line`.
  int Encode(const Bytes& text, const Bytes& pool, std::string* last_line) {
    std::filesystem::remove("t.txt.QQ");
    std::FILE* pool_file = nullptr;
    if (!Succeeded(AcquirePoolFile("BB007.txt", &pool_file))) return -2;
    std::fwrite(pool.data(), 1, pool.size(), pool_file);
    const CensusResult census{7, static_cast<std::int32_t>(text.size()), pool_file};
    ::testing::internal::CaptureStdout();
    const int status = RunEncoder(census, Raw(text), "t.txt.QQ", InputAccess{0644, geteuid(), getegid()});
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::size_t end = out.find_last_not_of('\n');
    *last_line = out.substr(out.rfind('\n', end) + 1, end - out.rfind('\n', end));
    return status;
  }

  std::string dir_;
  std::filesystem::path previous_;
};

TEST_F(EncoderPoolFileTest, APoolThatCannotServeTheTextLeavesNoContainer) {
  const Bytes text = testing::EnglishLikeText(5000, 3);
  const Bytes container = testing::MakeContainer(text, 7);
  const Bytes pool = container.substr(kPoolOffset, container.size() - kPoolOffset -
                                                       3 * (5000 / 7) - 5000 % 7);
  const Bytes beyond_triads = NumberedPool(kMaxPoolEntries + 1, 7);
  struct Case {
    const char* what;
    Bytes pool;
    const char* message_start;
  };
  const Case cases[] = {
      {"a block short", pool.substr(7), "Tesserine: Can't use the BBs pool file BB007.txt: it lacks"},
      {"empty", "", "Tesserine: Can't use the BBs pool file BB007.txt: it lacks"},
      {"not whole blocks", pool + "abc", "Tesserine: Can't use the BBs pool file BB007.txt: its"},
      {"more entries than triads address", beyond_triads,
       "Tesserine: Can't use the BBs pool file BB007.txt: its 117440519 bytes"},
  };
  std::string last_line;
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(text, c.pool, &last_line), 1) << c.what;
    EXPECT_EQ(last_line.rfind(c.message_start, 0), 0u) << c.what << ": " << last_line;
    EXPECT_FALSE(std::filesystem::exists("t.txt.QQ")) << c.what;
  }
}

TEST_F(EncoderPoolFileTest, AForeignPoolThatHoldsEveryBlockStillRestoresTheText) {
  // Another text's pool that happens to hold all of this text's blocks: the
  // triads index the pool the container carries, so the text comes back.
  const Bytes text = testing::EnglishLikeText(5000, 3);
  const Bytes wider = testing::MakeContainer(text + "QQQQQQQ" + testing::AllByteValues(300, 1), 7);
  const std::int32_t pool_length = static_cast<std::int32_t>(
      DecodeContainerFields(Raw(wider) + kOrderOffset).pool_length);
  const Bytes pool = wider.substr(kPoolOffset, static_cast<std::size_t>(pool_length));
  std::string last_line;
  ASSERT_EQ(Encode(text, pool, &last_line), 0) << last_line;
  const Bytes container = testing::ReadFileBytes("t.txt.QQ");
  EXPECT_NE(container, testing::MakeContainer(text, 7));
  EXPECT_EQ(Decode(container), text);
}

TEST_F(CompressInMemoryTest, TextsShorterThanSixBytesCannotBeCompressed) {
  for (std::size_t length = 0; length < 6; ++length) {
    Bytes container;
    EXPECT_EQ(Compress(Bytes(length, 'a'), &container).status, Status::kOutOfMemory) << length;
  }
}

}  // namespace
}  // namespace tesserine
