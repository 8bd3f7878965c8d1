// The block search, the triads, and whole compressions in memory checked
// against the reference container and the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compressor/compress_in_memory.h"
#include "compressor/container_writer.h"
#include "compressor/encoder.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "reference_sort.h"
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

std::int64_t ReferenceSearch(const unsigned char* block, const Bytes& pool) {
  return SearchBlockAlone(block, Raw(pool), static_cast<std::int64_t>(pool.size() / 7));
}

// The triad of each block of `text` over `pool`, or the failure.
CodecResult Encode(const Bytes& text, const Bytes& pool, Bytes* triads, std::size_t first = 0) {
  const std::size_t blocks = text.size() / 7 - first;
  triads->assign(3 * blocks, '\0');
  return EncodeTriads(Raw(text), first, blocks, Raw(pool), pool.size() / 7,
                      reinterpret_cast<unsigned char*>(triads->data()));
}

std::int64_t TriadAt(const Bytes& triads, std::size_t k) {
  const auto* t = Raw(triads) + 3 * k;
  return t[0] | t[1] << 8 | t[2] << 16;
}

TEST(EncodeTriadsTest, FindsEveryEntryOfPoolsOfAnySize) {
  for (std::int64_t entries = 1; entries <= 40; ++entries) {
    const Bytes pool = NumberedPool(entries, 7);
    Bytes triads;
    ASSERT_TRUE(Succeeded(Encode(pool, pool, &triads))) << entries;
    for (std::int64_t i = 0; i < entries; ++i)
      EXPECT_EQ(TriadAt(triads, std::size_t(i)), i) << i << " of " << entries;
    EXPECT_EQ(Encode(NumberedBlock(entries, 7), pool, &triads).status,
              CodecStatus::kBlockNotInPool);
  }
}

TEST(EncodeTriadsTest, ReportsBlocksThatAreNotInThePool) {
  // Even numbers from 2: 0 lies below the first entry, 51 above the last,
  // and every other odd number between two entries.
  Bytes pool;
  for (int i = 1; i <= 25; ++i) pool += NumberedBlock(2 * i, 7);
  Bytes triads;
  for (int odd = -1; odd <= 51; odd += 2)
    EXPECT_EQ(Encode(NumberedBlock(odd < 0 ? 0 : odd, 7), pool, &triads).status,
              CodecStatus::kBlockNotInPool) << odd;
  // An empty pool has no entry to compare with; a null pool proves it.
  unsigned char out[3];
  EXPECT_EQ(EncodeTriads(Raw(Bytes(7, 'a')), 0, 1, nullptr, 0, out).status,
            CodecStatus::kBlockNotInPool);
}

TEST(EncodeTriadsTest, ComparesBytesAsUnsigned) {
  const Bytes pool = Bytes("\x01zzzzzz") + "\x7fzzzzzz" + "\x80zzzzzz" + "\xffzzzzzz";
  Bytes triads;
  ASSERT_TRUE(Succeeded(Encode(pool, pool, &triads)));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(TriadAt(triads, i), std::int64_t(i));
}

TEST(EncodeTriadsTest, TakesWholeAddressablePoolsOnly) {
  const std::pair<std::size_t, bool> cases[] = {
      {0, true},   {7, true},   {8, false}, {6, false}, {kMaxPoolEntries * 7, true},
      {(kMaxPoolEntries + 1) * 7, false}};
  for (const auto& [length, accepted] : cases)
    EXPECT_EQ(IsEncodablePool(length), accepted) << length;
}

// Indexes from 65,536 up have a third byte; the largest is FF FF FF.
TEST(EncodeTriadsTest, WritesThreeBytesLeastSignificantFirst) {
  const Bytes pool = NumberedPool(kMaxPoolEntries, 7);
  const std::int64_t indexes[] = {0, 1, 255, 256, 65535, 65536, 0x123456, 16777215};
  Bytes text;
  for (const std::int64_t i : indexes) text += NumberedBlock(i, 7);
  Bytes triads(3 * std::size(indexes), '\0');
  ASSERT_TRUE(Succeeded(Encode(text, pool, &triads)));
  EXPECT_EQ(triads, Bytes("\0\0\0" "\1\0\0" "\xff\0\0" "\0\1\0" "\xff\xff\0" "\0\0\1"
                          "\x56\x34\x12" "\xff\xff\xff", 24));
}

TEST(EncodeTriadsTest, AMissingBlockStopsWithItsOffset) {
  const Bytes pool = NumberedPool(10, 7);
  const Bytes text = NumberedBlock(3, 7) + NumberedBlock(4, 7) + NumberedBlock(99, 7);
  Bytes triads;
  const CodecResult result = Encode(text, pool, &triads);
  EXPECT_EQ(result.status, CodecStatus::kBlockNotInPool);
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
    std::vector<std::int64_t> expected;
    for (std::int64_t k = 0; k < blocks; ++k) {
      const auto i = static_cast<std::int64_t>(random() % std::uint32_t(entries));
      text += NumberedBlock(i, 7);
      expected.push_back(ReferenceSearch(Raw(NumberedBlock(i, 7)), pool));
    }
    Bytes triads;
    ASSERT_TRUE(Succeeded(Encode(text, pool, &triads)));
    for (std::int64_t k = 0; k < blocks; ++k)
      ASSERT_EQ(TriadAt(triads, std::size_t(k)), expected[std::size_t(k)]) << entries << " " << k;
    const auto missing = static_cast<std::int64_t>(random() % std::uint32_t(blocks));
    text.replace(static_cast<std::size_t>(7 * missing), 7, NumberedBlock(entries, 7));
    const CodecResult result = Encode(text, pool, &triads);
    EXPECT_EQ(result.status, CodecStatus::kBlockNotInPool) << entries;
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
      const std::int64_t index = ReferenceSearch(Raw(text) + 7 * k, pool);
      if (index < 0) {
        expected_missing = 7 * k;
        break;
      }
      for (int b = 0; b < 3; ++b)
        expected[std::size_t(3 * (k - first) + b)] = static_cast<char>(index >> (8 * b));
    }
    Bytes triads;
    const CodecResult result = Encode(text, pool, &triads, std::size_t(first));
    if (expected_missing < 0) {
      ASSERT_TRUE(Succeeded(result)) << round;
      ASSERT_EQ(triads, expected) << round;
    } else {
      ASSERT_EQ(result.status, CodecStatus::kBlockNotInPool) << round;
      ASSERT_EQ(result.found, expected_missing) << round;
      const auto written = static_cast<std::size_t>(3 * (expected_missing / 7 - first));
      ASSERT_EQ(triads.substr(0, written), expected.substr(0, written)) << round;
    }
  }
}

// Compresses `text` in memory into a buffer of `capacity` bytes (the
// largest container a text of its length can give, when negative).
CodecResult Compress(const Bytes& text, Bytes* container, std::int64_t capacity = -1) {
  const std::size_t room =
      capacity < 0 ? LargestContainerLength(text.size()) : static_cast<std::size_t>(capacity);
  container->assign(room, '\0');
  std::size_t used = 0;
  const CodecResult result = CompressInMemory(
      Raw(text), text.size(), reinterpret_cast<unsigned char*>(container->data()), room, &used);
  container->resize(Succeeded(result) ? used : 0);
  return result;
}

// The text of a container, through a text buffer of exactly its length.
Bytes Decode(const Bytes& container) {
  ContainerFields fields;
  if (!Succeeded(ReadContainerFields(Raw(container), container.size(), &fields)))
    return "(refused)";
  std::vector<unsigned char> text(fields.original_size);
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
    const std::size_t length = testing::MakeContainer(text, 7).size();
    for (const std::size_t capacity : {std::size_t{0}, kPrefixLength, length - 1}) {
      Bytes container(capacity + 16, '#');
      std::size_t used = 0;
      const CodecResult result = CompressInMemory(
          Raw(text), text.size(), reinterpret_cast<unsigned char*>(container.data()), capacity,
          &used);
      EXPECT_EQ(result.status, CodecStatus::kBufferTooSmall) << capacity;
      EXPECT_EQ(result.found, std::int64_t(length)) << capacity;
      EXPECT_EQ(used, length) << capacity;  // the capacity that would do
      EXPECT_EQ(container.find_first_not_of('#'), Bytes::npos) << capacity;
    }
    Bytes container;
    EXPECT_TRUE(Succeeded(Compress(text, &container, std::int64_t(length)))) << text.size();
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
    EXPECT_EQ(LargestContainerLength(length), kPrefixLength + length);
    EXPECT_EQ(Decode(container), text) << length;
  }
}

TEST(CompressInMemoryTest, RefusesTextsNoContainerHolds) {
  std::size_t used = 0;
  unsigned char byte = 0;
  EXPECT_EQ(CompressInMemory(&byte, kMaxTextLength + 1, &byte, 1, &used).status,
            CodecStatus::kTextTooLarge);
  EXPECT_EQ(LargestContainerLength(kMaxTextLength + 1), 0u);
  EXPECT_EQ(LargestContainerLength(SIZE_MAX), 0u);
}

// The container writer over pools that the census did not make, as another
// run or a damaged disk might leave the pool file before the encoder reads
// it back.
CodecResult WriteWithPool(const Bytes& text, const Bytes& pool, Bytes* container) {
  const ContainerFields fields{7, text.size(), pool.size()};
  ContainerPieces pieces;
  StartContainerPieces(Raw(text), fields, Raw(pool), &pieces);
  container->clear();
  for (;;) {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    const CodecResult piece = NextContainerPiece(&pieces, &bytes, &size);
    if (!Succeeded(piece)) return piece;
    if (size == 0) break;
    container->append(reinterpret_cast<const char*>(bytes), size);
  }
  EXPECT_EQ(container->size(), ContainerLength(fields));
  return CodecOk();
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
  EXPECT_EQ(WriteWithPool(text, "", &written).status, CodecStatus::kBlockNotInPool);
  const CodecResult missing = WriteWithPool(text, without_first, &written);
  EXPECT_EQ(missing.status, CodecStatus::kBlockNotInPool);
  EXPECT_EQ(missing.found, 0);
}

TEST(ContainerWriterTest, AForeignPoolThatHoldsEveryBlockStillRestoresTheText) {
  // Another text's pool that happens to hold all of this text's blocks: the
  // triads index the pool the container carries, so the text comes back.
  const Bytes text = testing::EnglishLikeText(5000, 3);
  const Bytes wider = testing::MakeContainer(text + "QQQQQQQ" + testing::AllByteValues(300, 1), 7);
  ContainerFields fields;
  ASSERT_TRUE(Succeeded(ReadContainerFields(Raw(wider), wider.size(), &fields)));
  const Bytes pool = wider.substr(kPrefixLength, fields.pool_length);
  Bytes container;
  ASSERT_TRUE(Succeeded(WriteWithPool(text, pool, &container)));
  EXPECT_NE(container, testing::MakeContainer(text, 7));
  EXPECT_EQ(Decode(container), text);
}

}  // namespace
}  // namespace tesserine
