// The block sort with a counting comparison, and the block comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "compressor/block_keys.h"
#include "compressor/block_sort.h"
#include "compressor/census.h"

namespace tesserine {
namespace {

// Elements of `width` bytes compared as unsigned bytes; counts the calls and
// records any call that passes one element as both arguments.
struct CountingCompare {
  std::uint64_t width;
  std::int64_t* calls;
  bool* same_element;
  std::int32_t operator()(const void* a, const void* b) const {
    ++*calls;
    if (a == b) *same_element = true;
    return std::memcmp(a, b, width);
  }
};

struct SortRun {
  std::int64_t calls = 0;
  bool same_element = false;
};

SortRun SortBytes(std::vector<unsigned char>* elements, std::uint64_t width) {
  SortRun run;
  Quicksort(elements->data(), width == 0 ? 0 : elements->size() / width, width,
            CountingCompare{width, &run.calls, &run.same_element});
  return run;
}

std::vector<std::string> Split(const std::vector<unsigned char>& elements, std::size_t width) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < elements.size(); i += width)
    parts.emplace_back(reinterpret_cast<const char*>(elements.data() + i), width);
  return parts;
}

std::vector<unsigned char> RandomBytes(std::size_t size, unsigned alphabet, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random() % alphabet);
  return bytes;
}

TEST(BlockSortTest, FewerThanTwoElementsOrWidthZeroMakeNoComparison) {
  std::vector<unsigned char> one = {5, 4, 3, 2, 1, 0, 9, 8};
  const auto before = one;
  SortRun run;
  CountingCompare compare{8, &run.calls, &run.same_element};
  Quicksort(one.data(), 0, 8, compare);
  Quicksort(one.data(), 1, 8, compare);
  Quicksort(one.data(), 8, 0, compare);
  EXPECT_EQ(run.calls, 0);
  EXPECT_EQ(one, before);
}

TEST(BlockSortTest, TwoToEightElementsTakeTheSelectionSortsComparisons) {
  for (std::size_t count = 2; count <= 8; ++count) {
    for (unsigned seed = 0; seed < 20; ++seed) {
      auto elements = RandomBytes(count * 3, seed % 2 == 0 ? 256 : 2, seed);
      const SortRun run = SortBytes(&elements, 3);
      EXPECT_EQ(run.calls, static_cast<std::int64_t>(count * (count - 1) / 2)) << count;
      EXPECT_FALSE(run.same_element);
      const auto parts = Split(elements, 3);
      EXPECT_TRUE(std::is_sorted(parts.begin(), parts.end()));
    }
  }
}

TEST(BlockSortTest, EqualElementsTakeOnePartitionPass) {
  for (const std::size_t count : {9, 10, 11, 64, 1000, 100001}) {
    std::vector<unsigned char> elements(count * 8, 0x42);
    const SortRun run = SortBytes(&elements, 8);
    EXPECT_EQ(run.calls, static_cast<std::int64_t>(2 * count - 1)) << count;
    EXPECT_FALSE(run.same_element) << count;
  }
}

// Random arrays of several widths and alphabets (few values: many equals;
// many values: few), sorted, reverse sorted and organ-pipe arrays.
TEST(BlockSortTest, SortsAPermutationOfItsInput) {
  struct Case {
    std::size_t count, width;
    unsigned alphabet;
  };
  const Case cases[] = {{9, 1, 256},    {50, 1, 3},     {1000, 1, 256}, {777, 3, 2},
                        {4096, 8, 256}, {4096, 8, 4},   {2500, 12, 256}, {300, 5, 1},
                        {100000, 4, 256}, {65537, 7, 16}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    auto elements = RandomBytes(c.count * c.width, c.alphabet, seed++);
    auto expected = Split(elements, c.width);
    std::sort(expected.begin(), expected.end());
    const SortRun run = SortBytes(&elements, c.width);
    EXPECT_EQ(Split(elements, c.width), expected) << c.count << "x" << c.width;
    EXPECT_FALSE(run.same_element);
  }
}

TEST(BlockSortTest, OrderedAndReverseOrderedArraysTakeAboutNLogNComparisons) {
  const std::size_t count = 1 << 16;
  for (const int shape : {0, 1, 2}) {
    std::vector<unsigned char> elements(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t key = shape == 0 ? i : shape == 1 ? count - 1 - i
                                                          : std::min(i, count - 1 - i);
      const unsigned char big_endian[4] = {static_cast<unsigned char>(key >> 24),
                                           static_cast<unsigned char>(key >> 16),
                                           static_cast<unsigned char>(key >> 8),
                                           static_cast<unsigned char>(key)};
      std::memcpy(&elements[i * 4], big_endian, 4);
    }
    auto expected = Split(elements, 4);
    std::sort(expected.begin(), expected.end());
    const SortRun run = SortBytes(&elements, 4);
    EXPECT_EQ(Split(elements, 4), expected) << shape;
    // Ordered either way: about count * log2(count) comparisons. The organ
    // pipe is only checked for order; it costs a few times more.
    if (shape != 2) EXPECT_LT(run.calls, static_cast<std::int64_t>(count) * 16 * 5 / 4) << shape;
    EXPECT_FALSE(run.same_element);
  }
}

// The sort's steps written out again over element numbers, as a model: it
// records every comparison as a pair of positions. Elements are a key byte
// that the comparison reads and a tag byte that it does not, so the final
// arrangement of equal keys is pinned down too.
struct Model {
  std::vector<unsigned char> keys, tags;
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;

  int Compare(std::int64_t x, std::int64_t y) {
    calls.emplace_back(x, y);
    return int{keys[std::size_t(x)]} - int{keys[std::size_t(y)]};
  }
  void Swap(std::int64_t x, std::int64_t y) {
    std::swap(keys[std::size_t(x)], keys[std::size_t(y)]);
    std::swap(tags[std::size_t(x)], tags[std::size_t(y)]);
  }
  void SmallRange(std::int64_t first, std::int64_t last) {
    for (; last > first; --last) {
      std::int64_t max = first;
      for (std::int64_t x = first + 1; x <= last; ++x)
        if (Compare(x, max) > 0) max = x;
      if (max != last) Swap(max, last);
    }
  }
  void Sort() {
    const auto count = static_cast<std::int64_t>(keys.size());
    if (count < 2) return;
    std::vector<std::pair<std::int64_t, std::int64_t>> pending;
    std::int64_t lo = 0, hi = count - 1;
    for (;;) {
      const std::int64_t size = hi - lo + 1;
      bool next = false;
      if (size <= 8) {
        SmallRange(lo, hi);
      } else {
        std::int64_t p = lo + size / 2, l = lo, r = hi;
        if (Compare(lo, p) > 0) Swap(lo, p);
        if (Compare(lo, hi) > 0) Swap(lo, hi);
        if (Compare(p, hi) > 0) Swap(p, hi);
        for (;;) {
          if (l < p) do ++l; while (l < p && Compare(l, p) <= 0);
          if (l >= p) do ++l; while (l <= hi && Compare(l, p) <= 0);
          do --r; while (r > p && Compare(r, p) > 0);
          if (r < l) break;
          if (l != r) Swap(l, r);
          if (r == p) p = l;
        }
        ++r;
        if (r > p) do --r; while (r > p && Compare(r, p) == 0);
        if (r <= p) do --r; while (r > lo && Compare(r, p) == 0);
        if (r - lo >= hi - l) {
          if (lo < r) pending.emplace_back(lo, r);
          if (l < hi) lo = l, next = true;
        } else {
          if (l < hi) pending.emplace_back(l, hi);
          if (lo < r) hi = r, next = true;
        }
      }
      if (next) continue;
      if (pending.empty()) return;
      std::tie(lo, hi) = pending.back();
      pending.pop_back();
    }
  }
};

TEST(BlockSortTest, MakesTheSameComparisonsAndArrangementAsItsSteps) {
  std::mt19937 random(17);
  for (int round = 0; round < 600; ++round) {
    const std::size_t count = round < 100 ? std::size_t(round) : 1 + random() % 2000;
    const unsigned alphabet = std::vector<unsigned>{2, 5, 256}[round % 3];
    Model model;
    std::vector<unsigned char> elements(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
      model.keys.push_back(elements[2 * i] = static_cast<unsigned char>(random() % alphabet));
      model.tags.push_back(elements[2 * i + 1] = static_cast<unsigned char>(i));
    }
    model.Sort();
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    const unsigned char* base = elements.data();
    Quicksort(elements.data(), count, 2, [&](const void* a, const void* b) {
      const auto x = static_cast<const unsigned char*>(a), y = static_cast<const unsigned char*>(b);
      calls.emplace_back((x - base) / 2, (y - base) / 2);
      return std::int32_t{x[0]} - std::int32_t{y[0]};
    });
    ASSERT_EQ(calls, model.calls) << "round " << round << ", " << count << " elements";
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(elements[2 * i], model.keys[i]) << round;
      ASSERT_EQ(elements[2 * i + 1], model.tags[i]) << round;
    }
  }
}

// The census's sorts against the plain sort of pointers with CompareBlocks.
// A comparison that holds the pivot's key must make the very same
// comparisons, and the pointer fast path must leave the very same
// arrangement, equal blocks included.
std::vector<std::vector<unsigned char>> CensusTexts() {
  std::vector<std::vector<unsigned char>> texts;
  for (unsigned alphabet : {2u, 3u, 27u, 256u})
    for (std::size_t size : {7u, 8u, 15u, 16u, 100u, 5000u})
      texts.push_back(RandomBytes(size, alphabet, static_cast<unsigned>(size + alphabet)));
  std::vector<unsigned char> periodic;
  for (int i = 0; i < 3000; ++i) periodic.push_back(static_cast<unsigned char>("\x80\x7f" "ab\xff"[i % 5]));
  texts.push_back(periodic);
  return texts;
}

using BlockPair = std::pair<std::uint64_t, std::uint64_t>;

// Records each comparison as the keys of its two blocks.
struct RecordingKeyOrder {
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
  std::int32_t CompareWithKey(const void* e, std::uint64_t key) const {
    calls->emplace_back(KeyOf(e), key);
    return CompareKeys(KeyOf(e), key);
  }
  void Touch(const void*) const {}
};

TEST(CensusSortTest, KeysMakeThePointerSortsComparisonsAndPointerPathKeepsItsArrangement) {
  Patternlen = 7;
  for (const std::vector<unsigned char>& text : CensusTexts()) {
    const auto count = static_cast<std::int64_t>(text.size()) - 6;
    std::vector<const unsigned char*> plain(static_cast<std::size_t>(count));
    FillBlockPointers(text.data(), count, plain.data());
    std::vector<const unsigned char*> fast = plain;
    std::vector<BlockPair> plain_calls;
    auto recording_compare = [&](const void* a, const void* b) {
      const unsigned char *p, *q;
      std::memcpy(&p, a, 8);
      std::memcpy(&q, b, 8);
      plain_calls.emplace_back(BlockKey7(p), BlockKey7(q));
      return CompareBlocks(a, b);
    };
    Quicksort(plain.data(), static_cast<std::uint64_t>(count), 8, recording_compare);
    SortBlockPointers(fast.data(), count);
    EXPECT_EQ(fast, plain) << text.size();

    std::vector<std::uint64_t> keys(static_cast<std::size_t>(count));
    FillBlockKeys(text.data(), count, 7, keys.data());
    std::vector<BlockPair> key_calls;
    Quicksort(keys.data(), static_cast<std::uint64_t>(count), 8, RecordingKeyOrder{&key_calls});
    EXPECT_EQ(key_calls, plain_calls) << text.size();
    std::vector<std::uint64_t> sorted(static_cast<std::size_t>(count));
    FillBlockKeys(text.data(), count, 7, sorted.data());
    SortBlockKeys(sorted.data(), count, 7);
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
    Patternlen = order;
    for (std::size_t i = 0; i + 2 * kMaxKeyOrder < text.size(); i += 3) {
      const unsigned char* p = text.data() + i;
      const unsigned char* q = text.data() + i + 1 + (i % 11);
      const std::uint64_t kp = BlockKey(p, order), kq = BlockKey(q, order);
      const std::int32_t expected = CompareBlocks(&p, &q);
      ASSERT_EQ(CompareKeys(kp, kq), (expected > 0) - (expected < 0)) << order << " " << i;
      unsigned char block[kMaxKeyOrder];
      KeyToBlock(kp, order, block);
      ASSERT_EQ(std::memcmp(block, p, std::size_t(order)), 0) << order << " " << i;
    }
  }
  Patternlen = kCompressionOrder;
}

// The census over keys for every order a key holds: the distinct blocks of
// the text, each once, ascending, and nothing else.
TEST(BlockKeyTest, TheKeyCensusEmitsTheDistinctBlocksInOrderForEveryOrder) {
  for (unsigned alphabet : {2u, 256u}) {
    const std::vector<unsigned char> text = RandomBytes(3000, alphabet, alphabet);
    for (std::int32_t order = 1; order <= kMaxKeyOrder; ++order) {
      const std::int64_t count = static_cast<std::int64_t>(text.size()) - order + 1;
      std::vector<std::uint64_t> keys(static_cast<std::size_t>(count));
      FillBlockKeys(text.data(), count, order, keys.data());
      SortBlockKeys(keys.data(), count, order);
      std::vector<std::string> emitted;
      std::int64_t distinct = 0;
      WalkDistinctKeys(
          keys.data(), count, order,
          [&](const unsigned char* block) {
            emitted.emplace_back(reinterpret_cast<const char*>(block), std::size_t(order));
            return Succeed();
          },
          &distinct);
      std::vector<std::string> expected;
      for (std::int64_t i = 0; i < count; ++i)
        expected.emplace_back(reinterpret_cast<const char*>(text.data() + i), std::size_t(order));
      std::sort(expected.begin(), expected.end());  // std::string orders bytes as unsigned
      expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
      EXPECT_EQ(emitted, expected) << alphabet << " " << order;
      EXPECT_EQ(distinct, static_cast<std::int64_t>(expected.size()));
    }
  }
}

std::int32_t CompareTexts(const std::string& a, const std::string& b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.data());
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b.data());
  return CompareBlocks(&p, &q);
}

TEST(CompareBlocksTest, OrdersUnsignedBytesUpToTheFirstDifference) {
  struct Case {
    std::int32_t order;
    std::string a, b;
    std::int32_t expected;
  };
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
    Patternlen = c.order;
    EXPECT_EQ(CompareTexts(c.a, c.b), c.expected) << c.order << " " << c.a << " " << c.b;
  }
  Patternlen = kCompressionOrder;
}

TEST(CompareBlocksTest, SortsTheBlocksOfAShortTextIntoTheirPoolOrder) {
  const std::string text = "abcdefgabcdefgXY";
  Patternlen = 7;
  std::vector<const unsigned char*> pointers(text.size() - 6);
  FillBlockPointers(reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<std::int64_t>(pointers.size()), pointers.data());
  SortBlockPointers(pointers.data(), static_cast<std::int64_t>(pointers.size()));
  std::vector<std::string> blocks;
  for (const unsigned char* p : pointers) blocks.emplace_back(reinterpret_cast<const char*>(p), 7);
  const std::vector<std::string> expected = {"abcdefg", "abcdefg", "bcdefgX", "bcdefga", "cdefgXY",
                                             "cdefgab", "defgabc", "efgabcd", "fgabcde", "gabcdef"};
  EXPECT_EQ(blocks, expected);
}

}  // namespace
}  // namespace tesserine
