// The work of the library's contexts, cut into slices for sets of workers:
// every worker count gives the bytes that one thread gives, and the same
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compressor/block_keys.h"
#include "compressor/block_radix_sort.h"
#include "compressor/compress_in_memory.h"
#include "compressor/container_writer.h"
#include "compressor/compress_in_memory.h"
#include "decompressor/rebuild.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "platform/worker_threads.h"
#include "test_containers.h"

namespace tesserine {
namespace {

using testing::Bytes;

// Worker counts that divide the work evenly, unevenly, and more finely than
// there are slices to give.
constexpr unsigned kWorkerCounts[] = {1, 2, 3, 7, 16};

struct Workers {
  explicit Workers(unsigned count) : set(StartWorkerThreads(count)) {}
  ~Workers() { StopWorkerThreads(set); }
  WorkerThreads* set;
};

const unsigned char* Raw(const Bytes& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// A copy of `bytes` in a heap block of exactly its size, so that a sanitizer
// sees any read past its end (a std::string has a zero byte there).
std::unique_ptr<unsigned char[]> ExactCopy(const Bytes& bytes) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() + (bytes.empty() ? 1 : 0)]);
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

// Texts of several shapes: short of one slice, a few slices, and one whose
// blocks crowd a handful of buckets (so that the sort splits them).
std::vector<Bytes> Texts() {
  return {"abcdef", "abcdefg", testing::EnglishLikeText(5000, 1),
          testing::EnglishLikeText(700001, 2), testing::AllByteValues(400003, 3),
          testing::RepeatedRecord(900000, 4), Bytes(300000, ' ') + "x"};
}

TEST(ParallelTest, WorkersRunEveryTaskOnce) {
  for (const unsigned count : {1u, 2u, 5u, 16u}) {
    Workers workers(count);
    ASSERT_NE(workers.set, nullptr);
    EXPECT_EQ(WorkerCount(workers.set), count);
    for (const std::size_t tasks : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
      std::vector<int> runs(tasks, 0);
      ForEachTask(workers.set, tasks, [&runs](std::size_t i) { ++runs[i]; });
      EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), static_cast<long>(tasks)) << count;
    }
  }
  EXPECT_GE(CpusAvailable(), 1u);
}

TEST(ParallelTest, RadixSortGivesTheSortedKeysForEveryWorkerCount) {
  for (const Bytes& text : Texts()) {
    const std::size_t count = text.size() - kKeyOrder + 1;
    std::vector<std::uint64_t> expected(count);
    for (std::size_t i = 0; i < count; ++i) expected[i] = BlockKey7(Raw(text) + i);
    std::sort(expected.begin(), expected.end());
    for (const unsigned workers : kWorkerCounts) {
      Workers set(workers);
      std::vector<std::uint64_t> keys(expected.size() + 1, 0);
      ASSERT_TRUE(SortBlockKeysOnWorkers(Raw(text), count, keys.data(), set.set));
      keys.pop_back();
      EXPECT_TRUE(keys == expected) << text.size() << " bytes, " << workers << " workers";
    }
  }
}

TEST(ParallelTest, CompressionOnWorkersMakesTheProgramsContainer) {
  for (const Bytes& text : Texts()) {
    const Bytes expected = testing::MakeContainer(text, 7);
    const std::size_t expected_length = expected.size();
    KeyStore store;
    for (const unsigned workers : kWorkerCounts) {
      Workers set(workers);
      // Exactly the container's room: the writer may use no byte more.
      std::vector<unsigned char> container(expected.size());
      std::size_t length = 0;
      ASSERT_TRUE(Succeeded(CompressInMemory(Raw(text), text.size(), container.data(),
                                             expected_length, &length, set.set, &store)));
      EXPECT_EQ(Bytes(container.begin(), container.end()), expected)
          << text.size() << " bytes, " << workers << " workers";
      EXPECT_EQ(CompressInMemory(Raw(text), text.size(), container.data(), expected_length - 1,
                                 &length, set.set, &store)
                    .status,
                CodecStatus::kBufferTooSmall);
      EXPECT_EQ(length, expected_length);
    }
    ReleaseKeyStore(&store);
  }
}

// Every order, so that the slices' last blocks meet every overlap of the
// 8-byte stores; lengths that cut into several slices and into none.
TEST(ParallelTest, RebuildOnWorkersRestoresEveryOrderFromTheBareContainer) {
  const Bytes long_text = testing::EnglishLikeText(600011, 5);
  for (const int order : {1, 2, 3, 5, 7, 8, 9, 13}) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{20}, long_text.size()}) {
      const Bytes text = long_text.substr(0, length);
      const Bytes container = testing::MakeContainer(text, order);
      const auto exact = ExactCopy(container);
      const ContainerFields fields = testing::FieldsOf(container);
      for (const unsigned workers : kWorkerCounts) {
        Workers set(workers);
        // The shipped slices, and slices of a few blocks, whose every end
        // meets the next one's start.
        for (const std::size_t fewest : {kFewestBlocksPerSlice, std::size_t{3}}) {
          // A capacity of the text's length: no store may touch the 16
          // bytes after it.
          Bytes restored(text.size() + 16, '#');
          RebuildOptions options;
          options.workers = set.set;
          options.fewest_blocks = fewest;
          ASSERT_TRUE(Succeeded(RebuildText(
              fields, exact.get() + kPrefixLength, container.size() - kPrefixLength,
              reinterpret_cast<unsigned char*>(restored.data()), text.size(), options)))
              << "order " << order << ", " << length << " bytes, " << workers << " workers";
          EXPECT_EQ(restored, text + Bytes(16, '#'))
              << "order " << order << ", " << length << " bytes, " << workers << " workers, "
              << fewest << " blocks a slice at least";
        }
      }
    }
  }
}

// The failure names the first damaged triad in text order, whichever slice
// meets damage first: two damaged triads, the later one in an earlier-run
// slice or not, for every worker count.
TEST(ParallelTest, ADamagedIndexIsRefusedWhereverItLies) {
  const Bytes text = testing::EnglishLikeText(1400000, 6);
  const Bytes good = testing::MakeContainer(text, 7);
  const ContainerFields fields = testing::FieldsOf(good);
  const std::size_t triads = kPrefixLength + fields.pool_length;
  const std::size_t count = TriadCount(fields);
  const auto past = static_cast<std::uint32_t>(PoolEntries(fields));
  for (const std::size_t damaged : {std::size_t{0}, count / 2 + 1, count - 1}) {
    Bytes bad = good;
    testing::PutTriad(&bad, triads + 3 * damaged, past + 1);
    if (damaged + 1 < count) testing::PutTriad(&bad, triads + 3 * (count - 1), past);
    const auto exact = ExactCopy(bad);
    for (const unsigned workers : kWorkerCounts) {
      Workers set(workers);
      std::vector<unsigned char> restored(text.size());
      RebuildOptions options;
      options.workers = set.set;
      const CodecResult result =
          RebuildText(fields, exact.get() + kPrefixLength, bad.size() - kPrefixLength,
                      restored.data(), restored.size(), options);
      EXPECT_EQ(result.status, CodecStatus::kTriadOutOfRange)
          << "triad " << damaged << ", " << workers << " workers";
      EXPECT_EQ(result.found, past + 1)
          << "triad " << damaged << ", " << workers << " workers";
    }
  }
}

}  // namespace
}  // namespace tesserine
