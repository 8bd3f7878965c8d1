// The block search, the triads, and whole compressions in memory checked
// against the reference container and the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compressor/compress_in_memory.h"
#include "compressor/container_writer.h"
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

// Compresses `text` in memory into a buffer of `capacity` bytes (the
// largest container a text of its length can give, when negative).
Failure Compress(const Bytes& text, Bytes* container, std::int64_t capacity = -1) {
  const auto length = static_cast<std::int64_t>(text.size());
  if (capacity < 0) capacity = LargestContainerLength(length);
  container->assign(static_cast<std::size_t>(capacity), '\0');
  std::int64_t used = 0;
  const Failure result =
      CompressInMemory(Raw(text), length, reinterpret_cast<unsigned char*>(container->data()),
                       capacity, &used);
  container->resize(Succeeded(result) ? static_cast<std::size_t>(used) : 0);
  return result;
}

// The text of a container, through a text buffer of exactly its length.
Bytes Decode(const Bytes& container) {
  ContainerFields fields;
  if (!Succeeded(ReadContainerFields(Raw(container), static_cast<std::int64_t>(container.size()),
                                     &fields)))
    return "(refused)";
  std::vector<unsigned char> text(static_cast<std::size_t>(fields.original_size));
  if (!Succeeded(DecodeContainer(Raw(container), container.size(), text.data(), text.size(), {},
                                 &fields)))
    return "(refused)";
  return Bytes(text.begin(), text.end());
}

// Whole compressions in memory, against the reference container built with
// the standard library, and back through the decoder.
TEST(CompressInMemoryTest, MatchesTheReferenceContainerAndRoundTrips) {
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

// A buffer one byte short is refused whole, with the length it would need;
// the exact length is enough; nothing is written past the capacity.
TEST(CompressInMemoryTest, TheCapacityIsABoundNeverPassed) {
  for (const Bytes& text : {testing::EnglishLikeText(6, 1), testing::EnglishLikeText(5000, 3),
                            testing::AllByteValues(300, 2)}) {
    const auto length = static_cast<std::int64_t>(testing::MakeContainer(text, 7).size());
    for (const std::int64_t capacity : {std::int64_t{0}, std::int64_t{kPrefixLength}, length - 1}) {
      Bytes container(static_cast<std::size_t>(capacity) + 16, '#');
      std::int64_t used = -1;
      const Failure result =
          CompressInMemory(Raw(text), static_cast<std::int64_t>(text.size()),
                           reinterpret_cast<unsigned char*>(container.data()), capacity, &used);
      EXPECT_EQ(result.status, Status::kBufferTooSmall) << capacity;
      EXPECT_EQ(result.found, length) << capacity;
      EXPECT_EQ(used, length) << capacity;  // the capacity that would do
      EXPECT_EQ(container.find_first_not_of('#'), Bytes::npos) << capacity;
    }
    Bytes container;
    EXPECT_TRUE(Succeeded(Compress(text, &container, length))) << text.size();
    EXPECT_EQ(container, testing::MakeContainer(text, 7));
  }
}

// A text shorter than a block has no triad and an empty pool: its bytes
// are the literal bytes after the 279 of the prefix.
TEST(CompressInMemoryTest, TextsShorterThanABlockAreAllLiterals) {
  for (std::size_t length = 0; length < 7; ++length) {
    const Bytes text("\x00\xff\x1a" "abc", length);  // any byte may be a literal
    Bytes container;
    ASSERT_TRUE(Succeeded(Compress(text, &container, 300))) << length;
    EXPECT_EQ(container, testing::MakeContainer(text, 7)) << length;
    EXPECT_EQ(container.size(), kPrefixLength + length) << length;
    EXPECT_EQ(container.substr(kOrderOffset, kFieldsLength),
              Bytes("\x07", 1) + Bytes(1, char(length)) + Bytes(7, '\0'))
        << length;
    EXPECT_EQ(container.substr(kPrefixLength), text) << length;
    EXPECT_EQ(LargestContainerLength(std::int64_t(length)), std::int64_t(kPrefixLength + length));
    EXPECT_EQ(Decode(container), text) << length;
  }
}

TEST(CompressInMemoryTest, RefusesTextsNoContainerHolds) {
  std::int64_t used = 0;
  unsigned char byte = 0;
  EXPECT_EQ(CompressInMemory(&byte, std::int64_t{kMaxTextLength} + 1, &byte, 1, &used).status,
            Status::kInputTooLarge);
  EXPECT_EQ(LargestContainerLength(-1), 0);
  EXPECT_EQ(LargestContainerLength(std::int64_t{kMaxTextLength} + 1), 0);
}

// The container writer over pools that the census did not make, as another
// run or a damaged disk might leave the pool file before the encoder reads
// it back.
Failure WriteWithPool(const Bytes& text, const Bytes& pool, Bytes* container) {
  const ContainerFields fields{7, static_cast<std::int32_t>(text.size()),
                               static_cast<std::int32_t>(pool.size())};
  container->assign(static_cast<std::size_t>(ContainerLength(fields)), '\0');
  MemorySink memory{reinterpret_cast<unsigned char*>(container->data()), container->size()};
  return WriteContainer(Raw(text), fields, Raw(pool), SinkInto(&memory));
}

TEST(ContainerWriterTest, APoolThatCannotServeTheTextIsRefused) {
  const Bytes text = testing::EnglishLikeText(5000, 3);
  const Bytes container = testing::MakeContainer(text, 7);
  const Bytes pool = container.substr(kPrefixLength, container.size() - kPrefixLength -
                                                       3 * (5000 / 7) - 5000 % 7);
  const Bytes first_block = text.substr(0, 7);
  const std::size_t first_entry = pool.find(first_block) / 7 * 7;
  const Bytes without_first = pool.substr(0, first_entry) + pool.substr(first_entry + 7);
  Bytes written;
  EXPECT_EQ(WriteWithPool(text, "", &written).status, Status::kBlockNotInPool);
  const Failure missing = WriteWithPool(text, without_first, &written);
  EXPECT_EQ(missing.status, Status::kBlockNotInPool);
  EXPECT_EQ(missing.found, 0);
  // What the encoder refuses before it searches: pools that are not whole
  // blocks, or hold more entries than a triad addresses.
  EXPECT_EQ(CheckPoolForOrder(std::int64_t(pool.size()) + 3, 7).status, Status::kPoolFileDamaged);
  EXPECT_EQ(CheckPoolForOrder((kMaxPoolEntries + 1) * 7, 7).status, Status::kPoolFileDamaged);
}

TEST(ContainerWriterTest, AForeignPoolThatHoldsEveryBlockStillRestoresTheText) {
  // Another text's pool that happens to hold all of this text's blocks: the
  // triads index the pool the container carries, so the text comes back.
  const Bytes text = testing::EnglishLikeText(5000, 3);
  const Bytes wider = testing::MakeContainer(text + "QQQQQQQ" + testing::AllByteValues(300, 1), 7);
  const std::int32_t pool_length = DecodeContainerFields(Raw(wider) + kOrderOffset).pool_length;
  const Bytes pool = wider.substr(kPrefixLength, static_cast<std::size_t>(pool_length));
  Bytes container;
  ASSERT_TRUE(Succeeded(WriteWithPool(text, pool, &container)));
  EXPECT_NE(container, testing::MakeContainer(text, 7));
  EXPECT_EQ(Decode(container), text);
}

}  // namespace
}  // namespace tesserine
