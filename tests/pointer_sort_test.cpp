// The census's sorts of block pointers and block keys, the block keys
// themselves, and the block comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compressor/block_keys.h"
#include "compressor/block_sort.h"
#include "compressor/census.h"
#include "order_keys.h"
#include "reference_sort.h"

namespace tesserine {
namespace {

// The fixed seed makes each run produce the same bytes. Values run from 0 to alphabet - 1, so an
// alphabet of 2 gives the bytes 0 and 1, not letters, and 256 gives the full byte range.
std::vector<unsigned char> RandomBytes(std::size_t size, unsigned alphabet, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random() % alphabet);
  return bytes;
}

// The census's sort of keys against the reference sorts of pointers.
// A comparison that holds the pivot's key must make the very same
// comparisons, and the pointer fast path must leave the very same
// arrangement, equal blocks included.
std::vector<std::vector<unsigned char>> CensusTexts() {
  std::vector<std::vector<unsigned char>> texts;
  for (unsigned alphabet : {2u, 3u, 27u, 256u})
    for (std::size_t size : {7u, 8u, 15u, 16u, 100u, 5000u})
      texts.push_back(RandomBytes(size, alphabet, static_cast<unsigned>(size + alphabet)));
  std::vector<unsigned char> periodic;
  // The literal is split because a hex escape takes in every hex digit after it, and "a" and "b"
  // are hex digits. With a period of 5, the 2994 blocks have only 5 distinct values, which makes
  // long runs of equal keys.
  for (int i = 0; i < 3000; ++i) periodic.push_back(static_cast<unsigned char>("\x80\x7f" "ab\xff"[i % 5]));
  texts.push_back(periodic);
  return texts;
}

using BlockPair = std::pair<std::uint64_t, std::uint64_t>;

// Records each comparison as the keys of its two blocks.
struct RecordingKeyOrder {
  // Held by pointer, so that a copy of this comparator still appends to the caller's list.
  std::vector<BlockPair>* calls;
  static std::uint64_t KeyOf(const void* e) {
    std::uint64_t key;
    std::memcpy(&key, e, sizeof key);
    return key;
  }
  std::int32_t operator()(const void* a, const void* b) const {
    calls->emplace_back(KeyOf(a), KeyOf(b));
    return CompareKeys(KeyOf(a), KeyOf(b));
  }
  // Logs the element first and the held key second. The logs are compared pair by pair, so
  // swapping the two would fail the test even if the same blocks met.
  std::int32_t CompareWithKey(const void* e, std::uint64_t key) const {
    calls->emplace_back(KeyOf(e), key);
    return CompareKeys(KeyOf(e), key);
  }
};

TEST(CensusSortTest, KeysMakeThePointerSortsComparisonsAndPointerPathKeepsItsArrangement) {
  for (const std::vector<unsigned char>& text : CensusTexts()) {
    const auto count = static_cast<std::int64_t>(text.size()) - 6;
    std::vector<const unsigned char*> plain(static_cast<std::size_t>(count));
    FillBlockPointers(text.data(), count, plain.data());
    // Copied before either sort runs: where equal blocks end up can depend on the starting
    // arrangement, so both sorts must begin from the same one.
    std::vector<const unsigned char*> fast = plain;
    std::vector<BlockPair> plain_calls;
    auto recording_compare = [&](const void* a, const void* b) {
      const unsigned char *p, *q;
      // The sort hands over addresses of array elements, and each element is itself an 8-byte
      // pointer to a block. The keys are logged rather than the pointers so that this list can be
      // matched with the key sort's.
      std::memcpy(&p, a, 8);
      std::memcpy(&q, b, 8);
      plain_calls.emplace_back(BlockKey7(p), BlockKey7(q));
      return CompareBlocks(a, b, 7);
    };
    Quicksort(plain.data(), static_cast<std::uint64_t>(count), 8, recording_compare);
    SortBlockPointers(fast.data(), count, 7);
    // Compares addresses, not block contents, so two equal blocks in exchanged places count as a
    // difference.
    EXPECT_EQ(fast, plain) << text.size();

    std::vector<std::uint64_t> keys(static_cast<std::size_t>(count));
    FillBlockKeys(text.data(), count, keys.data());
    std::vector<BlockPair> key_calls;
    Quicksort(keys.data(), static_cast<std::uint64_t>(count), 8, RecordingKeyOrder{&key_calls});
    EXPECT_EQ(key_calls, plain_calls) << text.size();
    // The recording sort above checks the path taken; this fresh set checks SortBlockKeys by its
    // result alone, against the blocks in pointer order.
    std::vector<std::uint64_t> sorted(static_cast<std::size_t>(count));
    FillBlockKeys(text.data(), count, sorted.data());
    SortBlockKeys(sorted.data(), count);
    for (std::int64_t i = 0; i < count; ++i)
      ASSERT_EQ(sorted[std::size_t(i)], BlockKey7(plain[std::size_t(i)]))
          << text.size() << " " << i;
  }
}

TEST(BlockKeyTest, KeysOrderAndRestoreBlocksAsCompareBlocksDoes) {
  // Few letters give many equal and near blocks; all byte values give the
  // bytes from 0x80 up that a signed comparison would misplace.
  std::vector<unsigned char> text = RandomBytes(4000, 2, 5);
  const std::vector<unsigned char> high = RandomBytes(4000, 256, 6);
  text.insert(text.end(), high.begin(), high.end());
  for (std::int32_t order = 1; order <= kMaxKeyOrder; ++order) {
    for (std::size_t i = 0; i + 2 * kMaxKeyOrder < text.size(); i += 3) {
      const unsigned char* p = text.data() + i;
      // The second block starts 1 to 11 bytes after the first. At order 7, distances 1 to 6
      // overlap it and 7 to 11 do not.
      const unsigned char* q = text.data() + i + 1 + (i % 11);
      const std::uint64_t kp = BlockKey(p, order), kq = BlockKey(q, order);
      const std::int32_t expected = CompareBlocks(&p, &q, order);
      // CompareBlocks returns a byte difference and CompareKeys a bare sign, so the difference is
      // reduced first: 255 becomes 1 - 0 = 1, and -255 becomes 0 - 1 = -1.
      ASSERT_EQ(CompareKeys(kp, kq), (expected > 0) - (expected < 0)) << order << " " << i;
      unsigned char block[kMaxKeyOrder];
      KeyToBlockOfOrder(kp, order, block);
      ASSERT_EQ(std::memcmp(block, p, std::size_t(order)), 0) << order << " " << i;
    }
  }
}

// The census over keys for every order a key holds: the distinct blocks of
// the text, each once, ascending, and nothing else.
TEST(BlockKeyTest, TheKeyCensusEmitsTheDistinctBlocksInOrderForEveryOrder) {
  for (unsigned alphabet : {2u, 256u}) {
    const std::vector<unsigned char> text = RandomBytes(3000, alphabet, alphabet);
    for (std::int32_t order = 1; order <= kMaxKeyOrder; ++order) {
      // One block starts at each byte that still has order - 1 bytes after it: 3000 at order 1,
      // 2994 at order 7. With two byte values, order 7 has at most 128 distinct blocks, so
      // duplicates abound.
      const std::int64_t count = static_cast<std::int64_t>(text.size()) - order + 1;
      std::vector<std::uint64_t> keys(static_cast<std::size_t>(count));
      FillBlockKeysOfOrder(text.data(), count, order, keys.data());
      // Sorting brings equal keys together and puts them in ascending order before the walk over
      // distinct keys.
      SortBlockKeysOfOrder(keys.data(), count, order);
      std::vector<std::string> emitted;
      std::int64_t distinct = 0;
      WalkDistinctKeysOfOrder(
          keys.data(), count, order,
          [&](const unsigned char* block) {
            // Copies the block with an explicit length, because zero bytes occur in these texts
            // and would end a C string early.
            emitted.emplace_back(reinterpret_cast<const char*>(block), std::size_t(order));
            return Ok();
          },
          &distinct);
      std::vector<std::string> expected;
      for (std::int64_t i = 0; i < count; ++i)
        expected.emplace_back(reinterpret_cast<const char*>(text.data() + i), std::size_t(order));
      std::sort(expected.begin(), expected.end());  // std::string orders bytes as unsigned
      // std::unique drops only neighbouring duplicates, so it relies on the sort just before.
      expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
      EXPECT_EQ(emitted, expected) << alphabet << " " << order;
      EXPECT_EQ(distinct, static_cast<std::int64_t>(expected.size()));
    }
  }
}

// Both texts need at least `order` bytes unless they differ earlier. The comparison takes the
// addresses of the block pointers, as a sort over a pointer array would pass them.
std::int32_t CompareTexts(const std::string& a, const std::string& b, std::int32_t order) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.data());
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b.data());
  return CompareBlocks(&p, &q, order);
}

TEST(CompareBlocksTest, OrdersUnsignedBytesUpToTheFirstDifference) {
  struct Case {
    std::int32_t order;
    std::string a, b;
    std::int32_t expected;
  };
  // The expected values are exact differences of the first unequal bytes: "g" against "h" is 103 -
  // 104 = -1, and 0xFF against 0 is 255. Order 0 compares nothing and gives 0.
  const Case cases[] = {
      {7, "abcdefg", "abcdefg", 0},
      {7, "abcdefg", "abcdefh", -1},
      {7, "b......", "a~~~~~~", 1},                    // the first difference decides
      {7, std::string("\x80zzzzzz"), "\x7f" "zzzzzz", 1},  // 0x80 sorts after 0x7F
      {7, std::string("\xff") + "aaaaaa", std::string(7, '\0'), 255},
      {7, std::string(7, '\0'), std::string("\xff") + "aaaaaa", -255},
      {3, "abcX", "abcY", 0},                          // bytes past the order don't count
      {1, "ab", "ac", 0},
      {0, "a", "z", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareTexts(c.a, c.b, c.order), c.expected) << c.order << " " << c.a << " " << c.b;
  }
}

TEST(CompareBlocksTest, SortsTheBlocksOfAShortTextIntoTheirPoolOrder) {
  const std::string text = "abcdefgabcdefgXY";
  // Sixteen characters hold 16 - 6 = 10 blocks of seven.
  std::vector<const unsigned char*> pointers(text.size() - 6);
  FillBlockPointers(reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<std::int64_t>(pointers.size()), pointers.data());
  SortBlockPointers(pointers.data(), static_cast<std::int64_t>(pointers.size()), 7);
  std::vector<std::string> blocks;
  for (const unsigned char* p : pointers) blocks.emplace_back(reinterpret_cast<const char*>(p), 7);
  // Both copies of "abcdefg" stay, since sorting removes nothing. "bcdefgX" precedes "bcdefga"
  // because the byte of "X" (0x58) is below that of "a" (0x61).
  const std::vector<std::string> expected = {"abcdefg", "abcdefg", "bcdefgX", "bcdefga", "cdefgXY",
                                             "cdefgab", "defgabc", "efgabcd", "fgabcde", "gabcdef"};
  EXPECT_EQ(blocks, expected);
}

}  // namespace
}  // namespace tesserine
