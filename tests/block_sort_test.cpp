// The block sort with a counting comparison, and the block comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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
