// The C library through its public header only: round trips, the buffer
// rules, every refusal, and the same container as the program writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "one_call.h"
#include "tesserine.h"
#include "test_containers.h"

namespace {

using Bytes = std::string;
namespace t = tesserine::testing;
using tesserine_library_testing::OneCallContainer;

constexpr std::size_t kGuard = 64;  // bytes after the capacity that must stay untouched
constexpr char kGuardByte = '\xEE';

// Texts of several kinds and lengths, from the shortest the format takes.
std::vector<Bytes> Texts() {
  return {"abcdef",
          "abcdefg",
          t::EnglishLikeText(1000, 1),
          t::EnglishLikeText(100003, 2),
          t::AllByteValues(70001, 3),
          t::RepeatedRecord(200000, 4)};
}

// Every text comes back from its container through a text buffer of
// exactly its length, and the fields read first say that length.
TEST(LibraryTest, RoundTripsThroughAnExactTextBuffer) {
  for (const Bytes& text : Texts()) {
    const Bytes container = OneCallContainer(text);
    tesserine_fields fields{};
    ASSERT_EQ(tesserine_read_fields(container.data(), container.size(), &fields), TESSERINE_SUCCESS);
    EXPECT_EQ(fields.order, 7u);
    EXPECT_EQ(fields.text_size, text.size());
    EXPECT_EQ(fields.container_size, container.size()) << text.size();
    Bytes restored(fields.text_size + kGuard, kGuardByte);
    std::size_t size = 0;
    ASSERT_EQ(tesserine_decompress(container.data(), container.size(), restored.data(),
                                   fields.text_size, &size),
              TESSERINE_SUCCESS)
        << text.size();
    EXPECT_EQ(restored.substr(0, size), text);
    EXPECT_EQ(restored.substr(text.size()), Bytes(kGuard, kGuardByte)) << "written past the text";
  }
}

// Containers of every wide order and of longer ones, made by the reference
// encoder, restore into buffers of exactly their text's length.
TEST(LibraryTest, RestoresEveryOrderIntoAnExactBuffer) {
  const Bytes text = t::EnglishLikeText(5003, 5);
  for (const int order : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 255}) {
    const Bytes container = t::MakeContainer(text, order);
    tesserine_fields fields{};
    ASSERT_EQ(tesserine_read_fields(container.data(), container.size(), &fields), TESSERINE_SUCCESS);
    EXPECT_EQ(fields.container_size, container.size()) << order;
    Bytes restored(text.size() + kGuard, kGuardByte);
    std::size_t size = 0;
    ASSERT_EQ(tesserine_decompress(container.data(), container.size(), restored.data(),
                                   text.size(), &size),
              TESSERINE_SUCCESS)
        << order;
    EXPECT_EQ(restored.substr(0, size), text) << order;
    EXPECT_EQ(restored.substr(text.size()), Bytes(kGuard, kGuardByte)) << order;
    // A larger buffer gets nothing past the text either.
    Bytes roomy(text.size() + kGuard, kGuardByte);
    ASSERT_EQ(tesserine_decompress(container.data(), container.size(), roomy.data(), roomy.size(),
                                   &size),
              TESSERINE_SUCCESS)
        << order;
    EXPECT_EQ(roomy, text + Bytes(kGuard, kGuardByte)) << order;
  }
}

// A buffer one byte short is refused, nothing is written into it or past
// it, and the size says the capacity that would do.
TEST(LibraryTest, ABufferTooSmallIsRefusedUntouched) {
  const Bytes text = t::EnglishLikeText(20000, 6);
  const Bytes container = OneCallContainer(text);
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{279}, container.size() - 1}) {
    Bytes out(capacity + kGuard, kGuardByte);
    std::size_t size = 12345;
    EXPECT_EQ(tesserine_compress(text.data(), text.size(), out.data(), capacity, &size),
              TESSERINE_ERROR_CAPACITY_TOO_SMALL)
        << capacity;
    EXPECT_EQ(out, Bytes(capacity + kGuard, kGuardByte)) << capacity;
    EXPECT_EQ(size, container.size()) << capacity;
  }
  Bytes restored(text.size() - 1 + kGuard, kGuardByte);
  std::size_t size = 0;
  EXPECT_EQ(tesserine_decompress(container.data(), container.size(), restored.data(),
                                 text.size() - 1, &size),
            TESSERINE_ERROR_CAPACITY_TOO_SMALL);
  EXPECT_EQ(restored, Bytes(text.size() - 1 + kGuard, kGuardByte));
  EXPECT_EQ(size, text.size());
}

// The text buffers a restore is given: the caller's, none at all (NULL
// of no capacity), or NULL with a capacity (of 1 byte, the least).
enum class Into { kTextBuffer, kNoBuffer, kNullWithCapacity };

// Each refusal of a text, and of a container damaged in one field or
// triad, with its own result; the same for a missing text buffer, which an
// empty text alone does without. The text's length is told on a success
// and on a buffer too small, and left as it was on every other failure.
TEST(LibraryTest, RefusesBadTextsAndDamagedContainersWithTheirResults) {
  Bytes out(1 << 20, '\0');
  std::size_t size = 0;
  // The length is refused before a byte of the text is read.
  EXPECT_EQ(tesserine_compress("abcdef", std::size_t{0x18000001}, out.data(), out.size(), &size),
            TESSERINE_ERROR_TEXT_TOO_LARGE);
  EXPECT_EQ(tesserine_compress(nullptr, 6, out.data(), out.size(), &size),
            TESSERINE_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(tesserine_compress("abcdef", 6, out.data(), out.size(), nullptr),
            TESSERINE_ERROR_NULL_ARGUMENT);

  const Bytes text = t::EnglishLikeText(3000, 7);
  const Bytes good = OneCallContainer(text);
  Bytes zero_order = good;
  zero_order[270] = '\0';
  Bytes bad_size = good;
  t::PutField32(&bad_size, 271, -1);
  Bytes bad_pool = good;
  t::PutField32(&bad_pool, 275, 8);  // not a whole number of 7-byte blocks
  Bytes bad_triad = good;
  tesserine_fields fields{};
  ASSERT_EQ(tesserine_read_fields(good.data(), good.size(), &fields), TESSERINE_SUCCESS);
  t::PutTriad(&bad_triad, 279 + fields.pool_length, 0xFFFFFF);
  const Bytes empty = OneCallContainer("");
  const struct {
    const char* what;
    Bytes container;
    tesserine_result result;
    Into into = Into::kTextBuffer;
  } cases[] = {
      {"too short", good.substr(0, 278), TESSERINE_ERROR_CONTAINER_TOO_SHORT},
      {"order 0", zero_order, TESSERINE_ERROR_BAD_ORDER},
      {"text size -1", bad_size, TESSERINE_ERROR_BAD_TEXT_SIZE},
      {"pool of 8 bytes", bad_pool, TESSERINE_ERROR_BAD_POOL_LENGTH},
      {"cut short", good.substr(0, good.size() - 1), TESSERINE_ERROR_CONTAINER_TRUNCATED},
      {"one byte too many", good + "x", TESSERINE_ERROR_CONTAINER_TOO_LONG},
      {"a triad past the pool", bad_triad, TESSERINE_ERROR_INDEX_OUT_OF_RANGE},
      {"a text into no buffer", good, TESSERINE_ERROR_CAPACITY_TOO_SMALL, Into::kNoBuffer},
      {"an empty text into no buffer", empty, TESSERINE_SUCCESS, Into::kNoBuffer},
      {"a text into NULL of a capacity", good, TESSERINE_ERROR_NULL_ARGUMENT,
       Into::kNullWithCapacity},
      {"an empty text into NULL of a capacity", empty, TESSERINE_ERROR_NULL_ARGUMENT,
       Into::kNullWithCapacity},
  };
  for (const auto& c : cases) {
    Bytes restored(text.size(), '\0');
    char* into = c.into == Into::kTextBuffer ? restored.data() : nullptr;
    const std::size_t capacity = c.into == Into::kTextBuffer ? restored.size()
                                 : c.into == Into::kNoBuffer ? 0
                                                             : 1;
    constexpr std::size_t kUntold = 12345;
    size = kUntold;
    EXPECT_EQ(tesserine_decompress(c.container.data(), c.container.size(), into, capacity, &size),
              c.result)
        << c.what;
    // The fields alone are read from the first 279 bytes: a damaged triad
    // or a wrong length is the restore's to find, and a sound container's
    // fields are read whatever the text buffer.
    const bool fields_sound = c.into != Into::kTextBuffer ||
                              c.result == TESSERINE_ERROR_INDEX_OUT_OF_RANGE ||
                              c.result == TESSERINE_ERROR_CONTAINER_TRUNCATED ||
                              c.result == TESSERINE_ERROR_CONTAINER_TOO_LONG;
    EXPECT_EQ(tesserine_read_fields(c.container.data(), c.container.size(), &fields),
              fields_sound ? TESSERINE_SUCCESS : c.result)
        << c.what;
    const bool length_told =
        c.result == TESSERINE_SUCCESS || c.result == TESSERINE_ERROR_CAPACITY_TOO_SMALL;
    EXPECT_EQ(size, length_told ? fields.text_size : kUntold) << c.what;
  }
}

// A reader of a stream sizes its buffers from the 279 bytes of header and
// fields alone.
TEST(LibraryTest, TheFieldsComeFromThePrefixAlone) {
  const Bytes text = t::EnglishLikeText(5000, 3);
  const Bytes container = OneCallContainer(text);
  tesserine_fields fields{};
  ASSERT_EQ(tesserine_read_fields(container.data(), 279, &fields), TESSERINE_SUCCESS);
  EXPECT_EQ(fields.order, 7u);
  EXPECT_EQ(fields.text_size, text.size());
  EXPECT_EQ(279 + fields.pool_length + 3 * (fields.text_size / fields.order) +
                fields.text_size % fields.order,
            container.size());
  EXPECT_EQ(fields.container_size, container.size());
  EXPECT_EQ(tesserine_read_fields(container.data(), 278, &fields),
            TESSERINE_ERROR_CONTAINER_TOO_SHORT);
  EXPECT_EQ(tesserine_read_fields(container.data(), TESSERINE_PREFIX_LENGTH, &fields),
            TESSERINE_SUCCESS);
  EXPECT_EQ(tesserine_read_fields(container.data(), TESSERINE_PREFIX_LENGTH - 1, &fields),
            TESSERINE_ERROR_CONTAINER_TOO_SHORT);
}

// Texts shorter than a block: an empty pool, the bytes as literals, the
// same container the format lays out for them, restored.
TEST(LibraryTest, TextsShorterThanABlockAreCompressed) {
  for (std::size_t length = 0; length < 7; ++length) {
    const Bytes text = Bytes("\x1a\0xyzw", length);
    Bytes container(tesserine_compress_bound(length), '\0');
    ASSERT_EQ(container.size(), 279 + length);
    std::size_t size = 0;
    ASSERT_EQ(tesserine_compress(text.data(), length, container.data(), container.size(), &size),
              TESSERINE_SUCCESS)
        << length;
    EXPECT_EQ(container, t::MakeContainer(text, 7)) << length;
    Bytes restored(length, '\0');
    ASSERT_EQ(tesserine_decompress(container.data(), size, restored.data(), length, &size),
              TESSERINE_SUCCESS);
    EXPECT_EQ(restored, text);
  }
  // An empty text needs no buffer.
  Bytes container(279, '\0');
  std::size_t size = 0;
  ASSERT_EQ(tesserine_compress(nullptr, 0, container.data(), container.size(), &size),
            TESSERINE_SUCCESS);
  EXPECT_EQ(container, t::MakeContainer("", 7));
}

// A container buffer that shares a byte with the text is refused before
// anything is written; buffers side by side are not.
TEST(LibraryTest, OverlappingBuffersAreRefused) {
  const Bytes text = t::EnglishLikeText(2000, 5);
  const Bytes container = OneCallContainer(text);
  const std::size_t c = container.size();
  const std::size_t n = text.size();
  Bytes arena(c + n + 64, '\0');
  char* base = arena.data();
  std::size_t size = 0;
  struct Case {
    const char* what;
    std::size_t container_at;
    std::size_t text_at;
    tesserine_result result;
  };
  const Case cases[] = {
      {"the same start", 0, 0, TESSERINE_ERROR_BUFFERS_OVERLAP},
      {"the text in the container's last byte", 0, c - 1, TESSERINE_ERROR_BUFFERS_OVERLAP},
      {"the container in the text's last byte", n - 1, 0, TESSERINE_ERROR_BUFFERS_OVERLAP},
      {"the text right after the container", 0, c, TESSERINE_SUCCESS},
      {"the container right after the text", n, 0, TESSERINE_SUCCESS},
  };
  for (const Case& k : cases) {
    std::memcpy(base + k.text_at, text.data(), n);
    EXPECT_EQ(tesserine_compress(base + k.text_at, n, base + k.container_at, c, &size), k.result)
        << k.what;
    std::memcpy(base + k.container_at, container.data(), c);
    EXPECT_EQ(tesserine_decompress(base + k.container_at, c, base + k.text_at, n, &size), k.result)
        << k.what;
    if (k.result == TESSERINE_SUCCESS) EXPECT_EQ(Bytes(base + k.text_at, n), text) << k.what;
  }
}

// The newest result, the last of the values written out.
constexpr int kLastResult = TESSERINE_ERROR_RANGE_OUTSIDE_TEXT;

// Every result has its own text, and an unknown one a text too.
TEST(LibraryTest, EveryResultHasItsOwnMessage) {
  std::set<std::string> messages;
  for (int r = TESSERINE_SUCCESS; r <= kLastResult; ++r) {
    messages.insert(tesserine_result_message(r));
    EXPECT_STRNE(tesserine_result_message(r), "an unknown result") << r;
  }
  EXPECT_EQ(messages.size(), std::size_t{kLastResult} + 1);
  // Any integer, with no enumerator behind it.
  for (const int unknown : {-1, kLastResult + 1, 999, INT_MIN, INT_MAX})
    EXPECT_STREQ(tesserine_result_message(unknown), "an unknown result") << unknown;
  EXPECT_STREQ(tesserine_version_string(), TESSERINE_VERSION_STRING);
  EXPECT_STREQ(TESSERINE_VERSION_STRING, TESSERINE_PROJECT_VERSION);
  EXPECT_EQ(tesserine_compress_bound(std::size_t{0x18000001}), 0u);
  EXPECT_EQ(tesserine_compress_bound(0), 279u);
  EXPECT_EQ(tesserine_compress_bound(5), 284u);
  // The header's sizes are the edges the calls keep.
  EXPECT_EQ(tesserine_compress_bound(0), std::size_t{TESSERINE_PREFIX_LENGTH});
  EXPECT_NE(tesserine_compress_bound(TESSERINE_MAX_TEXT_SIZE), 0u);
  EXPECT_EQ(tesserine_compress_bound(std::size_t{TESSERINE_MAX_TEXT_SIZE} + 1), 0u);
}

// The version's number, from the header, from the library and from each
// version text (the header's, the library's, the build's own): the same
// release wherever it is read, and each text three numbers and no more.
TEST(LibraryTest, TheVersionNumberIsTheVersionEverywhere) {
  static_assert(TESSERINE_VERSION_NUMBER == TESSERINE_VERSION_MAJOR * 10000 +
                                                TESSERINE_VERSION_MINOR * 100 +
                                                TESSERINE_VERSION_PATCH);
  EXPECT_EQ(tesserine_version_number(), unsigned{TESSERINE_VERSION_NUMBER});
  const struct {
    const char* what;
    const char* text;
  } texts[] = {
      {"TESSERINE_VERSION_STRING", TESSERINE_VERSION_STRING},
      {"tesserine_version_string()", tesserine_version_string()},
      {"the CMake project's version", TESSERINE_PROJECT_VERSION},
  };
  for (const auto& version : texts) {
    unsigned major = 0, minor = 0, patch = 0;
    int end = 0;
    ASSERT_EQ(std::sscanf(version.text, "%u.%u.%u%n", &major, &minor, &patch, &end), 3)
        << version.what << ": " << version.text;
    EXPECT_EQ(version.text[end], '\0') << version.what << ": " << version.text;
    // Two digits each for the minor and the patch, or the number is no
    // longer larger for every later release.
    EXPECT_LT(minor, 100u) << version.what;
    EXPECT_LT(patch, 100u) << version.what;
    EXPECT_EQ(major, unsigned{TESSERINE_VERSION_MAJOR}) << version.what;
    EXPECT_EQ(minor, unsigned{TESSERINE_VERSION_MINOR}) << version.what;
    EXPECT_EQ(patch, unsigned{TESSERINE_VERSION_PATCH}) << version.what;
    EXPECT_EQ(major * 10000 + minor * 100 + patch, tesserine_version_number()) << version.what;
  }
}

// One compression and one restore of `text`: the container and the text
// that came back, or empty ones on a failure.
struct RoundTrip {
  Bytes container;
  Bytes restored;
  bool operator==(const RoundTrip&) const = default;
};

RoundTrip RunRoundTrip(const Bytes& text) {
  RoundTrip trip;
  Bytes container(tesserine_compress_bound(text.size()), '\0');
  std::size_t size = 0;
  if (tesserine_compress(text.data(), text.size(), container.data(), container.size(), &size) !=
      TESSERINE_SUCCESS)
    return trip;
  container.resize(size);
  Bytes restored(text.size(), '\0');
  if (tesserine_decompress(container.data(), container.size(), restored.data(), restored.size(),
                           &size) != TESSERINE_SUCCESS)
    return trip;
  restored.resize(size);
  return RoundTrip{container, restored};
}

// Threads that compress and restore at once, each its own text twice over,
// get what one thread alone gets: the calls share no state (run under
// ThreadSanitizer by .ci/run, which reports any race).
TEST(LibraryTest, ThreadsCompressAndRestoreAtOnceAsOneThreadAlone) {
  std::vector<Bytes> texts;
  for (unsigned seed = 0; seed < 6; ++seed)
    texts.push_back(seed % 2 ? t::EnglishLikeText(60000 + 7 * seed, seed)
                             : t::AllByteValues(40000 + 5 * seed, seed));
  std::vector<RoundTrip> alone;
  for (const Bytes& text : texts) alone.push_back(RunRoundTrip(text));

  std::vector<RoundTrip> together(2 * texts.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < together.size(); ++i)
    threads.emplace_back([&, i] { together[i] = RunRoundTrip(texts[i % texts.size()]); });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < together.size(); ++i) {
    EXPECT_EQ(together[i], alone[i % texts.size()]) << "thread " << i;
    EXPECT_EQ(together[i].restored, texts[i % texts.size()]) << "thread " << i;
  }
}

// The library's container is the program's, byte for byte, and the program
// restores it.
TEST(LibraryTest, MakesTheProgramsContainer) {
  const std::string dir = t::MakeTemporaryFolder("library");
  ASSERT_FALSE(dir.empty());
  const Bytes text = t::EnglishLikeText(50000, 8);
  t::WriteFileBytes(dir + "/t.txt", text);
  const std::string run = "cd '" + dir + "' && '" TESSERINE_BINARY "' t.txt > /dev/null";
  const int compressed = std::system(run.c_str());
  ASSERT_TRUE(WIFEXITED(compressed) && WEXITSTATUS(compressed) == 0);
  const Bytes mine = OneCallContainer(text);
  EXPECT_EQ(t::ReadFileBytes(dir + "/t.txt.QQ"), mine);

  std::remove((dir + "/t.txt").c_str());
  t::WriteFileBytes(dir + "/t.txt.QQ", mine);
  const std::string restore = "cd '" + dir + "' && '" TESSERINE_BINARY "' t.txt.QQ > /dev/null";
  const int restored = std::system(restore.c_str());
  EXPECT_TRUE(WIFEXITED(restored) && WEXITSTATUS(restored) == 255)
      << "the program's restore of the library's container: " << restore << " gave wait status "
      << restored << ", not the exit status 255 of a restore";
  EXPECT_EQ(t::ReadFileBytes(dir + "/t.txt"), text);
  const int removed = std::system(("rm -rf '" + dir + "'").c_str());
  EXPECT_EQ(removed, 0) << "rm -rf '" << dir << "' failed";
}

}  // namespace
