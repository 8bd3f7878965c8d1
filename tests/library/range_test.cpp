// Ranges of a text restored through the public header: every range that
// lies inside the text is the same bytes as the whole restore's, for every
// order and wherever it starts and ends, with nothing written past its
// length; every other range, capacity and container is refused with
// nothing written; damage is found only where the range reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "one_call.h"
#include "tesserine.h"
#include "test_containers.h"

namespace {

using Bytes = std::string;
namespace t = tesserine::testing;
using tesserine_library_testing::Exact;
using tesserine_library_testing::OneCallContainer;

constexpr std::size_t kGuard = 64;  // bytes after the range that must stay untouched
constexpr char kGuardByte = '\xEE';
constexpr std::size_t kNoSize = SIZE_MAX;

// A range asked of a text of `n` bytes and order `r`, the result it must
// get, and the capacity (kNoSize: the range's length, and then that and
// kGuard more).
struct RangeCase {
  const char* what;
  std::size_t offset;
  std::size_t length;
  tesserine_result result = TESSERINE_SUCCESS;
  std::size_t capacity = kNoSize;
};

// The ranges of one text: each edge of a block, of the literal bytes and
// of the text, and each way out of the text. An accepted case that does not
// fit the text (a block in a text shorter than one) is left out by the
// caller.
std::vector<RangeCase> RangeCases(std::size_t n, std::size_t r) {
  const std::size_t whole = n / r * r;  // where the literal bytes start
  return {
      {"the whole text", 0, n},
      {"the first byte", 0, 1},
      {"the last byte", n - 1, 1},
      {"across the first two blocks", r - 1, 2},
      {"inside the second block", r + 1, r - 2},
      {"exactly the second block", r, r},
      {"the last whole block", whole - r, r},
      {"the last whole block's last byte and a literal", whole - 1, 2},
      {"the literal bytes", whole, n - whole},
      {"within the literal bytes", whole + 1, n - whole - 1},
      {"the text but its first and last bytes", 1, n - 2},
      {"a long middle, cut blocks at both ends", n / 3 + 1, n / 2},
      {"empty, inside", n / 2, 0},
      {"empty, at the end", n, 0},
      {"empty, at the start", 0, 0},
      {"one past the end", n, 1, TESSERINE_ERROR_RANGE_OUTSIDE_TEXT},
      {"the whole text and a byte", 0, n + 1, TESSERINE_ERROR_RANGE_OUTSIDE_TEXT},
      {"an offset past the end", n + 1, 0, TESSERINE_ERROR_RANGE_OUTSIDE_TEXT},
      {"an offset far past the end", SIZE_MAX, 0, TESSERINE_ERROR_RANGE_OUTSIDE_TEXT},
      {"offset + length overflowing", 1, SIZE_MAX, TESSERINE_ERROR_RANGE_OUTSIDE_TEXT},
      {"offset + length overflowing from the end", n, SIZE_MAX - n + 1,
       TESSERINE_ERROR_RANGE_OUTSIDE_TEXT},
      {"a capacity one byte short", 0, n, TESSERINE_ERROR_CAPACITY_TOO_SMALL, n - 1},
      {"no capacity for one byte", n - 1, 1, TESSERINE_ERROR_CAPACITY_TOO_SMALL, 0},
  };
}

// An accepted case makes sense for the text: no wrapped offset, and the
// range inside it.
bool Fits(const RangeCase& c, std::size_t n) {
  return c.offset <= n && c.length <= n - c.offset &&
         (c.capacity == kNoSize || c.capacity < c.length);
}

// What one call of a range gives: its result, and `out` with its guard.
struct Restored {
  tesserine_result result;
  Bytes out;
};

// Restores the range into a buffer of `capacity` bytes followed by the
// guard, every byte the guard's at first; a null context is the one-call.
Restored RestoreRange(tesserine_decompressor* context, const Exact& container,
                      std::size_t offset, std::size_t length, std::size_t capacity) {
  Restored restored{TESSERINE_SUCCESS, Bytes(capacity + kGuard, kGuardByte)};
  restored.result =
      context == nullptr
          ? tesserine_decompress_range(container.data.get(), container.size, offset, length,
                                       restored.out.data(), capacity)
          : tesserine_decompress_range_using(context, container.data.get(), container.size,
                                             offset, length, restored.out.data(), capacity);
  return restored;
}

// Every case of RangeCases on `container`, whose whole restore is `text`:
// an accepted range is the same bytes and leaves every byte after its
// length as it was, in an exact capacity and a roomier one; a refused one
// leaves every byte as it was.
void ExpectRangesOf(tesserine_decompressor* context, const Bytes& container, const Bytes& text,
                    std::size_t order, const std::string& where) {
  const Exact exact(container);
  for (const RangeCase& c : RangeCases(text.size(), order)) {
    const bool accepted = c.result == TESSERINE_SUCCESS;
    if ((accepted || c.result == TESSERINE_ERROR_CAPACITY_TOO_SMALL) && !Fits(c, text.size()))
      continue;
    // A range outside the text gets a buffer of its length where there is
    // one: a refusal writes nothing whatever the capacity says.
    const std::size_t exact_room = c.capacity != kNoSize ? c.capacity
                                   : accepted            ? c.length
                                                         : std::min(c.length, text.size() + 1);
    for (const std::size_t capacity : {exact_room, exact_room + kGuard}) {
      if (!accepted && capacity != exact_room) continue;
      const Restored got = RestoreRange(context, exact, c.offset, c.length, capacity);
      const std::string what = where + ", " + c.what + ", capacity " + std::to_string(capacity);
      ASSERT_EQ(got.result, c.result) << what;
      const std::size_t written = accepted ? c.length : 0;
      EXPECT_EQ(got.out.substr(0, written), text.substr(accepted ? c.offset : 0, written)) << what;
      EXPECT_EQ(got.out.substr(written), Bytes(got.out.size() - written, kGuardByte))
          << what << ": written past the range";
    }
  }
}

// The whole restore of a container, which every range must agree with.
Bytes WholeRestore(const Bytes& container) {
  tesserine_fields fields{};
  EXPECT_EQ(tesserine_read_fields(container.data(), container.size(), &fields), TESSERINE_SUCCESS);
  Bytes text(fields.text_size, '\0');
  std::size_t size = 0;
  EXPECT_EQ(tesserine_decompress(container.data(), container.size(), text.data(), text.size(),
                                 &size),
            TESSERINE_SUCCESS);
  return text;
}

// Every order, each on texts with no whole block, one block, a block and a
// literal, a few blocks, and enough blocks for the wide loop's look-ahead.
TEST(RangeTest, EveryRangeOfEveryOrderIsTheWholeRestoresBytes) {
  const Bytes source = t::EnglishLikeText(3000, 31);
  for (std::size_t order = 1; order <= 255; ++order) {
    for (const std::size_t length :
         {std::size_t{1}, order - 1, order, order + 1, 3 * order + 2, std::size_t{3000}}) {
      if (length == 0) continue;
      const Bytes text = source.substr(0, length);
      const Bytes container = t::MakeContainer(text, static_cast<int>(order));
      const Bytes whole = WholeRestore(container);
      ASSERT_EQ(whole, text) << order;
      ExpectRangesOf(nullptr, container, whole, order,
                     "order " + std::to_string(order) + ", " + std::to_string(length) + " bytes");
    }
  }
}

// The library's own containers, of order 7, from a few bytes to texts that
// the contexts cut into many slices, on contexts of several sizes: the
// same bytes as the one-call range and the whole restore.
TEST(RangeTest, ContextsGiveTheOneCallRangesAtEveryThreadCount) {
  const std::vector<Bytes> texts = {"abcdefghij", t::EnglishLikeText(100003, 32),
                                    t::AllByteValues(700001, 33), t::RepeatedRecord(1500002, 34)};
  std::vector<tesserine_decompressor*> contexts = {nullptr};
  for (const unsigned threads : {1u, 2u, 3u, 7u, 0u}) {
    contexts.push_back(tesserine_alloc_decompressor(threads));
    ASSERT_NE(contexts.back(), nullptr);
  }
  for (const Bytes& text : texts) {
    const Bytes container = OneCallContainer(text);
    const Bytes whole = WholeRestore(container);
    ASSERT_EQ(whole, text);
    for (std::size_t i = 0; i < contexts.size(); ++i)
      ExpectRangesOf(contexts[i], container, whole, 7,
                     std::to_string(text.size()) + " bytes, context " + std::to_string(i));
  }
  for (tesserine_decompressor* context : contexts) tesserine_free_decompressor(context);
}

// A damaged index fails exactly the ranges that cover its block, with the
// whole restore's result, on one thread and cut into slices; every other
// range, on either side of it or in the literal bytes, is restored.
TEST(RangeTest, ADamagedIndexFailsOnlyTheRangesThatCoverIt) {
  const Bytes text = t::EnglishLikeText(700005, 35);  // 100,000 blocks and 5 literal bytes
  Bytes container = OneCallContainer(text);
  const std::size_t pool = t::FieldsOf(container).pool_length;
  constexpr std::size_t kBad = 60000;  // the damaged block, past several slices
  t::PutTriad(&container, 279 + pool + 3 * kBad, 0xFFFFFF);
  const Exact exact(container);
  const std::size_t bad_first = 7 * kBad;
  const struct {
    const char* what;
    std::size_t offset;
    std::size_t length;
    bool fails;
  } cases[] = {
      {"up to the block before", 0, bad_first, false},
      {"from the block after", bad_first + 7, text.size() - bad_first - 7, false},
      {"the byte before", bad_first - 1, 1, false},
      {"the byte after", bad_first + 7, 1, false},
      {"the literal bytes", 700000, 5, false},
      {"the block's first byte", bad_first, 1, true},
      {"the block's last byte", bad_first + 6, 1, true},
      {"ending in the block's first byte", 0, bad_first + 1, true},
      {"starting at the block's last byte", bad_first + 6, text.size() - bad_first - 6, true},
      {"the whole text", 0, text.size(), true},
  };
  std::size_t size = 0;
  Bytes restored(text.size(), '\0');
  ASSERT_EQ(tesserine_decompress(exact.data.get(), exact.size, restored.data(), restored.size(),
                                 &size),
            TESSERINE_ERROR_INDEX_OUT_OF_RANGE);
  tesserine_decompressor* context = tesserine_alloc_decompressor(4);
  ASSERT_NE(context, nullptr);
  for (const auto& c : cases) {
    for (tesserine_decompressor* on : {static_cast<tesserine_decompressor*>(nullptr), context}) {
      const Restored got = RestoreRange(on, exact, c.offset, c.length, c.length);
      const std::string what = std::string(c.what) + (on ? ", on a context" : "");
      EXPECT_EQ(got.result, c.fails ? TESSERINE_ERROR_INDEX_OUT_OF_RANGE : TESSERINE_SUCCESS)
          << what;
      if (!c.fails) EXPECT_EQ(got.out.substr(0, c.length), text.substr(c.offset, c.length)) << what;
      EXPECT_EQ(got.out.substr(c.length), Bytes(kGuard, kGuardByte)) << what;
    }
  }
  tesserine_free_decompressor(context);
}

// Refused before a byte is written, with the whole restore's result: damaged
// fields, a wrong length, missing buffers, overlapping ones. An empty range
// needs no buffer.
TEST(RangeTest, BadContainersAndArgumentsAreRefusedUntouched) {
  const Bytes text = t::EnglishLikeText(3000, 36);
  const Bytes good = OneCallContainer(text);
  Bytes zero_order = good;
  zero_order[270] = '\0';
  Bytes bad_pool = good;
  t::PutField32(&bad_pool, 275, 8);
  Bytes bad_size = good;
  t::PutField32(&bad_size, 271, 0x18000001);
  const struct {
    const char* what;
    Bytes container;
    tesserine_result result;
  } containers[] = {
      {"too short", good.substr(0, 278), TESSERINE_ERROR_CONTAINER_TOO_SHORT},
      {"order 0", zero_order, TESSERINE_ERROR_BAD_ORDER},
      {"text size past the limit", bad_size, TESSERINE_ERROR_BAD_TEXT_SIZE},
      {"pool of 8 bytes", bad_pool, TESSERINE_ERROR_BAD_POOL_LENGTH},
      {"cut short", good.substr(0, good.size() - 1), TESSERINE_ERROR_CONTAINER_TRUNCATED},
      {"one byte too many", good + "x", TESSERINE_ERROR_CONTAINER_TOO_LONG},
  };
  for (const auto& c : containers) {
    const Exact exact(c.container);
    // A range far from any damage, and an empty one: the fields fail both.
    for (const std::size_t length : {std::size_t{0}, std::size_t{10}}) {
      const Restored got = RestoreRange(nullptr, exact, 100, length, length);
      EXPECT_EQ(got.result, c.result) << c.what;
      EXPECT_EQ(got.out, Bytes(length + kGuard, kGuardByte)) << c.what;
    }
  }

  const Exact exact(good);
  char out[16];
  EXPECT_EQ(tesserine_decompress_range(nullptr, good.size(), 0, 1, out, 1),
            TESSERINE_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(tesserine_decompress_range(exact.data.get(), exact.size, 0, 1, nullptr, 1),
            TESSERINE_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(tesserine_decompress_range_using(nullptr, exact.data.get(), exact.size, 0, 1, out, 1),
            TESSERINE_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(tesserine_decompress_range(exact.data.get(), exact.size, 5, 0, nullptr, 0),
            TESSERINE_SUCCESS);
  EXPECT_EQ(tesserine_decompress_range(exact.data.get(), exact.size, 5, 1, nullptr, 0),
            TESSERINE_ERROR_CAPACITY_TOO_SMALL);
  // The output in the container's last byte, and right after it.
  Bytes arena = good + Bytes(16, '\0');
  EXPECT_EQ(tesserine_decompress_range(arena.data(), good.size(), 0, 1,
                                       arena.data() + good.size() - 1, 1),
            TESSERINE_ERROR_BUFFERS_OVERLAP);
  EXPECT_EQ(arena.substr(0, good.size()), good);
  EXPECT_EQ(tesserine_decompress_range(arena.data(), good.size(), 0, 16,
                                       arena.data() + good.size(), 16),
            TESSERINE_SUCCESS);
  EXPECT_EQ(arena.substr(good.size()), text.substr(0, 16));
}

}  // namespace
