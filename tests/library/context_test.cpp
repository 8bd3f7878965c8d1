// The library's contexts through the public header: every thread count
// gives the one-call functions' bytes and results, and contexts used by
// several threads at once, each its own, share nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

// Thread counts that divide the work evenly, unevenly, more finely than
// there are slices, and one per CPU (0).
constexpr unsigned kThreadCounts[] = {0, 1, 2, 3, 7, 16};

// Exactly `bytes.size()` bytes on the heap, so that a read past the end is
// a sanitizer's finding (a std::string has a zero byte there).
struct Exact {
  explicit Exact(const Bytes& bytes) : data(new unsigned char[bytes.size() + !bytes.size()]), size(bytes.size()) {
    std::memcpy(data.get(), bytes.data(), size);
  }
  std::unique_ptr<unsigned char[]> data;
  std::size_t size;
};

// Texts from the shortest to several slices per worker, one of them
// crowded into a few buckets of the sort.
std::vector<Bytes> Texts() {
  return {"abcdef", "abcdefgh", t::EnglishLikeText(9000, 21), t::EnglishLikeText(1200007, 22),
          t::AllByteValues(500001, 23), t::RepeatedRecord(800003, 24)};
}

TEST(ContextTest, EveryThreadCountGivesTheOneCallBytes) {
  for (const unsigned threads : kThreadCounts) {
    tesserine_compressor* compressor = tesserine_alloc_compressor(threads);
    tesserine_decompressor* decompressor = tesserine_alloc_decompressor(threads);
    ASSERT_NE(compressor, nullptr);
    ASSERT_NE(decompressor, nullptr);
    // The same contexts for every text: what they keep between calls
    // changes nothing.
    for (const Bytes& text : Texts()) {
      const Bytes expected = OneCallContainer(text);
      Bytes container(expected.size(), '\0');  // exactly the room it needs
      std::size_t size = 0;
      ASSERT_EQ(tesserine_compress_using(compressor, text.data(), text.size(), container.data(),
                                         container.size(), &size),
                TESSERINE_SUCCESS);
      EXPECT_EQ(size, expected.size());
      EXPECT_EQ(container, expected) << text.size() << " bytes, " << threads << " threads";

      const Exact exact(expected);
      Bytes restored(text.size() + 8, '#');
      ASSERT_EQ(tesserine_decompress_using(decompressor, exact.data.get(), exact.size,
                                           restored.data(), text.size(), &size),
                TESSERINE_SUCCESS);
      EXPECT_EQ(size, text.size());
      EXPECT_EQ(restored, text + Bytes(8, '#')) << text.size() << " bytes, " << threads << " threads";
    }
    tesserine_free_compressor(compressor);
    tesserine_free_decompressor(decompressor);
  }
}

// A damaged container gets the one-call result at every thread count,
// wherever the damage lies; so do a too-small buffer and a missing context.
TEST(ContextTest, RefusalsAreTheOneCallResultsAtEveryThreadCount) {
  const Bytes text = t::EnglishLikeText(1500000, 25);
  const Bytes good = OneCallContainer(text);
  tesserine_fields fields{};
  ASSERT_EQ(tesserine_read_fields(good.data(), good.size(), &fields), TESSERINE_SUCCESS);
  const std::size_t triads = 279 + fields.pool_length;
  const std::size_t count = fields.text_size / 7;
  std::vector<Bytes> damaged;
  for (const std::size_t at : {std::size_t{0}, count / 3, count - 1}) {
    Bytes bad = good;
    t::PutTriad(&bad, triads + 3 * at, static_cast<std::uint32_t>(fields.pool_length / 7));
    damaged.push_back(bad);
  }
  damaged.push_back(good.substr(0, good.size() - 1));
  damaged.push_back(good.substr(0, 278));

  for (const unsigned threads : kThreadCounts) {
    tesserine_decompressor* decompressor = tesserine_alloc_decompressor(threads);
    tesserine_compressor* compressor = tesserine_alloc_compressor(threads);
    ASSERT_NE(decompressor, nullptr);
    ASSERT_NE(compressor, nullptr);
    std::size_t size = 0;
    for (const Bytes& bad : damaged) {
      const Exact exact(bad);
      Bytes out(text.size(), '\0');
      const tesserine_result alone =
          tesserine_decompress(exact.data.get(), exact.size, out.data(), out.size(), &size);
      EXPECT_NE(alone, TESSERINE_SUCCESS);
      EXPECT_EQ(tesserine_decompress_using(decompressor, exact.data.get(), exact.size, out.data(),
                                           out.size(), &size),
                alone)
          << threads << " threads";
    }
    Bytes small(good.size() - 1 + 16, '#');
    EXPECT_EQ(tesserine_compress_using(compressor, text.data(), text.size(), small.data(),
                                       good.size() - 1, &size),
              TESSERINE_ERROR_CAPACITY_TOO_SMALL);
    EXPECT_EQ(small, Bytes(good.size() - 1 + 16, '#')) << "written into a refused buffer";
    EXPECT_EQ(size, good.size());
    EXPECT_EQ(tesserine_compress_using(compressor, "abcde", 5, small.data(), small.size(), &size),
              TESSERINE_SUCCESS);
    EXPECT_EQ(size, 284u);
    tesserine_free_decompressor(decompressor);
    tesserine_free_compressor(compressor);
  }
  std::size_t size = 0;
  Bytes out(text.size(), '\0');
  EXPECT_EQ(tesserine_decompress_using(nullptr, good.data(), good.size(), out.data(), out.size(),
                                       &size),
            TESSERINE_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(tesserine_compress_using(nullptr, text.data(), text.size(), out.data(), out.size(),
                                     &size),
            TESSERINE_ERROR_NULL_ARGUMENT);
  tesserine_free_compressor(nullptr);
  tesserine_free_decompressor(nullptr);
}

// Threads each with contexts of their own, working at once, get what one
// thread alone gets (run under ThreadSanitizer by .ci/run, which reports
// any race between a context's workers or between contexts).
TEST(ContextTest, ThreadsWithContextsOfTheirOwnWorkAtOnce) {
  const std::vector<Bytes> texts = {t::EnglishLikeText(400000, 26), t::AllByteValues(300000, 27),
                                    t::RepeatedRecord(350000, 28)};
  std::vector<Bytes> expected;
  for (const Bytes& text : texts) expected.push_back(OneCallContainer(text));
  std::vector<Bytes> containers(2 * texts.size());
  std::vector<Bytes> restored(containers.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < containers.size(); ++i) {
    threads.emplace_back([&, i] {
      const Bytes& text = texts[i % texts.size()];
      tesserine_compressor* compressor = tesserine_alloc_compressor(3);
      tesserine_decompressor* decompressor = tesserine_alloc_decompressor(4);
      if (compressor == nullptr || decompressor == nullptr) return;
      Bytes container(tesserine_compress_bound(text.size()), '\0');
      std::size_t size = 0;
      if (tesserine_compress_using(compressor, text.data(), text.size(), container.data(),
                                   container.size(), &size) == TESSERINE_SUCCESS) {
        container.resize(size);
        Bytes back(text.size(), '\0');
        if (tesserine_decompress_using(decompressor, container.data(), container.size(),
                                       back.data(), back.size(), &size) == TESSERINE_SUCCESS)
          restored[i] = back;
        containers[i] = container;
      }
      tesserine_free_compressor(compressor);
      tesserine_free_decompressor(decompressor);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < containers.size(); ++i) {
    EXPECT_EQ(containers[i], expected[i % texts.size()]) << "thread " << i;
    EXPECT_EQ(restored[i], texts[i % texts.size()]) << "thread " << i;
  }
}

}  // namespace
