// The block sort, by what it must do with any comparison: sort, keep every
// element, never compare an element with itself, and make the comparisons
// and leave the arrangement that its algorithm fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compressor/block_sort.h"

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
                        {100000, 4, 256}, {100000, 8, 256}, {65537, 7, 16}};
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

// Test elements of any width that hold a key and, when there is room, a tag:
// the element's place in the input, which the comparison does not read, so
// that the arrangement of equal keys shows. Widths 4 and 8 are integers
// with the key in the high half; other widths are bytes, the key first and
// the tag after it, low byte first.
struct Layout {
  std::uint64_t width;

  bool HasTag() const { return width > 1; }
  void Write(unsigned char* element, unsigned key, std::uint64_t tag) const {
    if (width == 4) {
      const std::uint32_t value = (std::uint32_t{key} << 16) | static_cast<std::uint32_t>(tag);
      std::memcpy(element, &value, 4);
    } else if (width == 8) {
      const std::uint64_t value = (std::uint64_t{key} << 32) | tag;
      std::memcpy(element, &value, 8);
    } else {
      element[0] = static_cast<unsigned char>(key);
      for (std::uint64_t i = 1; i < width; ++i, tag >>= 8) element[i] = static_cast<unsigned char>(tag);
    }
  }
  unsigned Key(const unsigned char* element) const {
    if (width == 4) {
      std::uint32_t value;
      std::memcpy(&value, element, 4);
      return value >> 16;
    }
    if (width == 8) {
      std::uint64_t value;
      std::memcpy(&value, element, 8);
      return static_cast<unsigned>(value >> 32);
    }
    return element[0];
  }
  std::uint64_t Tag(const unsigned char* element) const {
    if (width == 4) {
      std::uint32_t value;
      std::memcpy(&value, element, 4);
      return value & 0xFFFF;
    }
    if (width == 8) {
      std::uint64_t value;
      std::memcpy(&value, element, 8);
      return value & 0xFFFFFFFF;
    }
    std::uint64_t tag = 0;
    for (std::uint64_t i = width; i > 1; --i) tag = (tag << 8) | element[i - 1];
    return tag;
  }
};

// Compares elements by key alone, as a 64-bit difference; counts the calls
// and records any call that passes one element as both arguments.
struct CountingKeyCompare {
  const Layout* layout;
  SortRun* run;
  std::int64_t operator()(const void* a, const void* b) const {
    ++run->calls;
    if (a == b) run->same_element = true;
    return std::int64_t{layout->Key(static_cast<const unsigned char*>(a))} -
           std::int64_t{layout->Key(static_cast<const unsigned char*>(b))};
  }
};

// The same order offering the pivot's key, which the sort reads once per
// partition; a comparison with the key counts as a comparison.
struct CountingPivotKeyCompare : CountingKeyCompare {
  unsigned KeyOf(const unsigned char* element) const { return layout->Key(element); }
  std::int64_t CompareWithKey(const unsigned char* element, unsigned key) const {
    ++run->calls;
    return std::int64_t{layout->Key(element)} - std::int64_t{key};
  }
};
static_assert(block_sort_detail::HoldsPivotKey<CountingPivotKeyCompare>);

std::vector<unsigned> RandomKeys(std::size_t count, unsigned alphabet, unsigned seed) {
  std::mt19937 random(seed);  // the same numbers on every system
  std::vector<unsigned> keys(count);
  for (unsigned& key : keys) key = static_cast<unsigned>(random() % alphabet);
  return keys;
}

std::vector<unsigned> Iota(unsigned count, bool descending) {
  std::vector<unsigned> keys(count);
  for (unsigned i = 0; i < count; ++i) keys[i] = descending ? count - 1 - i : i;
  return keys;
}

struct SortedRun {
  SortRun run;
  std::vector<unsigned> keys;         // in the order the sort left them
  std::vector<unsigned> places;  // the input place of each, where a tag holds it
  bool keys_kept_their_tags = true;
};

template <typename Compare>
SortedRun SortKeys(const std::vector<unsigned>& keys, const Layout& layout) {
  const std::uint64_t width = layout.width;
  std::vector<unsigned char> elements(keys.size() * width);
  for (std::size_t i = 0; i < keys.size(); ++i) layout.Write(&elements[i * width], keys[i], i);
  SortedRun sorted;
  Compare compare;
  compare.layout = &layout;
  compare.run = &sorted.run;
  Quicksort(elements.data(), keys.size(), width, compare);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const unsigned char* element = &elements[i * width];
    sorted.keys.push_back(layout.Key(element));
    if (!layout.HasTag()) continue;
    const auto place = static_cast<unsigned>(layout.Tag(element));
    sorted.places.push_back(place);
    if (place >= keys.size() || keys[place] != sorted.keys.back()) sorted.keys_kept_their_tags = false;
  }
  return sorted;
}

// Each input with the number of comparisons the sort makes on it and the
// input places of its elements in the order the sort leaves them. These are
// the algorithm's fixed counts and its fixed arrangement, read once off the
// sort as it stands: the choice of the pivot, the partition that sets the
// pivot's equals aside and the selection sort of ranges of up to 8 elements
// all fix them, so that a change to any of these shows here (which waiting
// range goes first changes neither). Nor do the width of the elements and
// the comparison's form. The sorted keys are checked against std::sort.
struct SortCase {
  const char* what;
  std::vector<unsigned> keys;
  std::int64_t comparisons;
  std::vector<unsigned> arrangement;
};

const std::vector<SortCase>& SortCases() {
  static const std::vector<SortCase> cases = {
      {"empty", {}, 0, {}},
      {"one element", {7}, 0, {0}},
      {"two in order", {1, 2}, 1, {0, 1}},
      {"two reversed", {2, 1}, 1, {1, 0}},
      {"two equal", {5, 5}, 1, {1, 0}},
      // Up to 8: the selection sort, n(n-1)/2 comparisons; the first of
      // equal maxima goes last.
      {"8 with equals", {3, 1, 3, 0, 2, 1, 3, 0}, 28, {3, 7, 5, 1, 4, 6, 2, 0}},
      {"8 reversed", Iota(8, true), 28, {7, 6, 5, 4, 3, 2, 1, 0}},
      // From 9: a partition first.
      {"9 distinct", {4, 8, 1, 6, 3, 9, 2, 7, 5}, 24, {2, 6, 4, 0, 8, 3, 7, 1, 5}},
      {"9 of three values", {2, 0, 2, 1, 2, 0, 1, 2, 1}, 34, {1, 5, 3, 6, 8, 4, 2, 7, 0}},
      {"9 equal", std::vector<unsigned>(9, 3), 17, Iota(9, false)},
      {"20 equal", std::vector<unsigned>(20, 3), 39, Iota(20, false)},
      {"20 sorted", Iota(20, false), 73, Iota(20, false)},
      {"20 reversed", Iota(20, true), 73, Iota(20, true)},
      {"20 organ pipe",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
       110,
       {0, 19, 18, 1, 2, 17, 3, 16, 4, 15, 14, 5, 13, 6, 7, 12, 11, 8, 10, 9}},
      {"30 of three values", RandomKeys(30, 3, 3), 133,
       {20, 17, 16, 3, 14, 5, 6, 27, 24, 22, 11, 8, 23, 4, 15,
        2, 28, 9, 10, 0, 19, 21, 18, 13, 12, 25, 26, 7, 1, 29}},
      {"40 random bytes", RandomKeys(40, 256, 40), 235,
       {2,  23, 8,  27, 11, 33, 20, 6,  14, 38, 0,  9,  18, 22, 13, 17, 28, 36, 30, 10,
        34, 25, 12, 3,  24, 21, 5,  31, 16, 7,  37, 32, 26, 15, 35, 1,  19, 39, 29, 4}},
      {"40 of four values", RandomKeys(40, 4, 41), 147,
       {0,  18, 2,  36, 4,  24, 25, 27, 28, 13, 19, 12, 9,  32, 7,  35, 5,  37, 31, 11,
        39, 21, 22, 10, 17, 16, 3,  34, 33, 20, 30, 29, 8,  14, 15, 6,  26, 1,  38, 23}},
      {"64 of sixteen values", RandomKeys(64, 16, 64), 400,
       {17, 60, 9,  30, 5,  18, 48, 16, 42, 21, 7,  52, 61, 6,  0,  23, 20, 26, 34, 8,  46, 3,
        22, 13, 4,  1,  37, 58, 2,  11, 57, 15, 56, 35, 50, 12, 33, 49, 54, 27, 55, 41, 53, 38,
        45, 28, 59, 39, 24, 32, 51, 43, 14, 47, 19, 40, 36, 29, 63, 44, 10, 62, 25, 31}},
  };
  return cases;
}

void ExpectTheCasesRun(const SortCase& c, const SortedRun& sorted, const Layout& layout,
                       const std::string& what) {
  std::vector<unsigned> expected = c.keys;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted.keys, expected) << what;
  EXPECT_EQ(sorted.run.calls, c.comparisons) << what;
  EXPECT_FALSE(sorted.run.same_element) << what;
  if (!layout.HasTag()) return;
  EXPECT_EQ(sorted.places, c.arrangement) << what;
  EXPECT_TRUE(sorted.keys_kept_their_tags) << what;
}

TEST(BlockSortTest, MakesItsAlgorithmsComparisonsAndArrangementAtEveryWidth) {
  for (const SortCase& c : SortCases()) {
    ASSERT_EQ(c.arrangement.size(), c.keys.size()) << c.what;
    for (const std::uint64_t width : {1, 3, 4, 7, 8}) {
      const Layout layout{width};
      ExpectTheCasesRun(c, SortKeys<CountingKeyCompare>(c.keys, layout), layout,
                        std::string(c.what) + ", width " + std::to_string(width));
    }
    // Reading the pivot's key once per partition changes nothing either.
    for (const std::uint64_t width : {3, 8}) {
      const Layout layout{width};
      ExpectTheCasesRun(c, SortKeys<CountingPivotKeyCompare>(c.keys, layout), layout,
                        std::string(c.what) + ", pivot key, width " + std::to_string(width));
    }
  }
}

}  // namespace
}  // namespace tesserine

namespace tesserine {
namespace {

struct KeyDifferenceOrder {
  std::int64_t operator()(const void* a, const void* b) const {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
};

// What the sort told its hook: the counts of placed elements, in order.
struct HeardProgress {
  std::vector<std::uint64_t> done;
  std::uint64_t total = 0;
};

void Hear(void* context, std::uint64_t done, std::uint64_t total) {
  auto* heard = static_cast<HeardProgress*>(context);
  heard->done.push_back(done);
  heard->total = total;
}

// The sort counts every element once as it reaches its final place: a
// report each kProgressStep elements or more, none past the whole, and the
// last within a step of it. Keys with few values test the pivot's equals,
// which a partition places by the thousand.
TEST(BlockSortTest, ReportsThePlacedElementsEveryStepUpToTheWhole) {
  constexpr std::size_t kCount = 5 * kProgressStep + 12345;
  struct Case {
    const char* what;
    std::uint64_t values;  // distinct keys drawn from; 0 for ascending keys
  };
  for (const Case c : {Case{"distinct keys", std::uint64_t{1} << 62}, Case{"three values", 3},
                       Case{"one value", 1}, Case{"ascending keys", 0}}) {
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> keys(kCount);
    for (std::size_t i = 0; i < kCount; ++i) keys[i] = c.values == 0 ? i : random() % c.values;
    HeardProgress heard;
    Quicksort(keys.data(), kCount, 8, KeyDifferenceOrder{}, ProgressHook{Hear, &heard});
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << c.what;
    ASSERT_FALSE(heard.done.empty()) << c.what;
    EXPECT_EQ(heard.total, kCount) << c.what;
    std::uint64_t previous = 0;
    for (const std::uint64_t done : heard.done) {
      EXPECT_GE(done, previous + kProgressStep) << c.what;
      previous = done;
    }
    EXPECT_LE(heard.done.back(), kCount) << c.what;
    EXPECT_GT(heard.done.back() + kProgressStep, kCount) << c.what;
  }
}

}  // namespace
}  // namespace tesserine
