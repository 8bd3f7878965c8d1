// The library's contexts through the public header: every thread count
// gives the one-call functions' bytes and results, contexts used by
// several threads at once, each its own, share nothing, and a context made
// before a fork() works, and is freed, in the child as in the parent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "one_call.h"
#include "tesserine.h"
#include "test_containers.h"

namespace {

using Bytes = std::string;
namespace t = tesserine::testing;
using tesserine_library_testing::Exact;
using tesserine_library_testing::OneCallContainer;

// Thread counts that divide the work evenly, unevenly, more finely than
// there are slices, and one per CPU (0).
constexpr unsigned kThreadCounts[] = {0, 1, 2, 3, 7, 16};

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
// wherever the damage lies; so do a too-small buffer, no text buffer at all
// and a missing context.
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
  // Restored into no buffer (NULL of no capacity): the empty text is, a
  // longer one is refused with its length.
  const Bytes into_no_buffer[] = {OneCallContainer(""), OneCallContainer("abc"), good};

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
    for (const Bytes& container : into_no_buffer) {
      const Exact exact(container);
      std::size_t alone_size = 1;
      const tesserine_result alone =
          tesserine_decompress(exact.data.get(), exact.size, nullptr, 0, &alone_size);
      size = 1;
      EXPECT_EQ(tesserine_decompress_using(decompressor, exact.data.get(), exact.size, nullptr, 0,
                                           &size),
                alone)
          << container.size() << " bytes, " << threads << " threads";
      EXPECT_EQ(size, alone_size) << container.size() << " bytes, " << threads << " threads";
      EXPECT_EQ(alone, container.size() == 279 ? TESSERINE_SUCCESS
                                               : TESSERINE_ERROR_CAPACITY_TOO_SMALL);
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

// How a forked child ended, waited for at most `limit`: a child still
// running then is killed, so that a hang fails the test instead of stopping
// the whole run. "" when it exited with status 0.
std::string ChildOutcome(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) break;
    if (ended < 0) return "waitpid failed: " + std::string(std::strerror(errno));
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return "still running after " + std::to_string(limit.count()) + " s: a call hung";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "exited with " + std::to_string(WEXITSTATUS(status));
  return "";
}

constexpr std::chrono::seconds kChildLimit{30};

// Texts long enough that a context of several threads spreads both its
// compression and its restore over them.
std::vector<Bytes> ForkTexts() {
  return {t::EnglishLikeText(3000017, 31), t::AllByteValues(2000003, 32)};
}

// Compresses and restores every text with the two contexts; 0 when all
// give the one-call bytes, else 1 + 2i (the container of text i differs)
// or 2 + 2i (its restore does). Plain code, no assertions: a forked child
// runs it, and reports through its exit status.
int UseContexts(tesserine_compressor* compressor, tesserine_decompressor* decompressor,
                const std::vector<Bytes>& texts, const std::vector<Bytes>& containers) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const int fault = 1 + 2 * static_cast<int>(i);
    Bytes container(containers[i].size(), '\0');
    std::size_t size = 0;
    if (tesserine_compress_using(compressor, texts[i].data(), texts[i].size(), container.data(),
                                 container.size(), &size) != TESSERINE_SUCCESS ||
        size != container.size() || container != containers[i])
      return fault;
    Bytes restored(texts[i].size(), '\0');
    if (tesserine_decompress_using(decompressor, containers[i].data(), containers[i].size(),
                                   restored.data(), restored.size(), &size) != TESSERINE_SUCCESS ||
        size != restored.size() || restored != texts[i])
      return fault + 1;
  }
  return 0;
}

// A server's pattern: contexts made, and used, before the process forks
// its workers. The child has none of the parent's threads, so its calls
// must run on the calling thread alone, give the same bytes, and free
// their contexts without waiting for threads it lacks; the parent's
// contexts keep their threads. (Under ThreadSanitizer too: the child
// starts no thread, which is what its runtime can't follow after a fork.)
TEST(ContextTest, ContextsMadeBeforeAForkWorkInTheChildAndStillInTheParent) {
  const std::vector<Bytes> texts = ForkTexts();
  std::vector<Bytes> containers;
  for (const Bytes& text : texts) containers.push_back(OneCallContainer(text));
  tesserine_compressor* compressor = tesserine_alloc_compressor(4);
  tesserine_decompressor* decompressor = tesserine_alloc_decompressor(4);
  ASSERT_NE(compressor, nullptr);
  ASSERT_NE(decompressor, nullptr);
  // Used once before the fork: the workers then sleep, waiting for the next
  // call, and the compressor keeps its sorting memory.
  ASSERT_EQ(UseContexts(compressor, decompressor, texts, containers), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    const int fault = UseContexts(compressor, decompressor, texts, containers);
    tesserine_free_compressor(compressor);
    tesserine_free_decompressor(decompressor);
    _exit(fault);
  }
  EXPECT_EQ(UseContexts(compressor, decompressor, texts, containers), 0) << "in the parent";
  EXPECT_EQ(ChildOutcome(child, kChildLimit), "") << "the child";
  tesserine_free_compressor(compressor);
  tesserine_free_decompressor(decompressor);
}

// A fork while another thread is inside a call on the context: sharing a
// context that way is the caller's fault, but the child's copy may then
// hold a locked mutex and workers counted as busy, and its own calls and
// its freeing must still not wait for them. A decompressor keeps nothing
// but its threads, so the child's restore must still be exact.
TEST(ContextTest, AForkDuringAnotherThreadsCallLeavesTheChildItsOwnCalls) {
  const Bytes text = t::EnglishLikeText(2000029, 33);
  const Bytes container = OneCallContainer(text);
  tesserine_decompressor* decompressor = tesserine_alloc_decompressor(4);
  ASSERT_NE(decompressor, nullptr);
  std::atomic<bool> started{false};
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    Bytes restored(text.size(), '\0');
    std::size_t size = 0;
    while (!stop.load()) {
      tesserine_decompress_using(decompressor, container.data(), container.size(),
                                 restored.data(), restored.size(), &size);
      started.store(true);
    }
  });
  while (!started.load()) std::this_thread::yield();

  const pid_t child = fork();
  if (child == 0) {
    Bytes restored(text.size(), '\0');
    std::size_t size = 0;
    const bool exact = tesserine_decompress_using(decompressor, container.data(),
                                                  container.size(), restored.data(),
                                                  restored.size(), &size) == TESSERINE_SUCCESS &&
                       restored == text;
    tesserine_free_decompressor(decompressor);
    _exit(exact ? 0 : 1);
  }
  stop.store(true);
  busy.join();
  ASSERT_GE(child, 0) << std::strerror(errno);
  EXPECT_EQ(ChildOutcome(child, kChildLimit), "") << "the child";
  tesserine_free_decompressor(decompressor);
}

}  // namespace
