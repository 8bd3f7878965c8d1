/*
 * Implements the shared helpers: the stop on a failed check, readings of caches, page faults and
 * huge pages, labels, cache eviction and the thread counts to try. LastLevelCacheBytes feeds both
 * the pool label and the evictor, and each has its own way out when it reports 0.
 */
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/worker_threads.h"

namespace tesserine_bench {
namespace {

constexpr unsigned kFixedSizes[] = {1, 2, 4, 8};

}  // namespace

void StopBench(const std::string& what) {
  std::fprintf(stderr, "\ntesserine_bench: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::int64_t LastLevelCacheBytes() {
  std::int64_t largest_level = 0;
  std::int64_t bytes = 0;
  for (const auto& cache : benchmark::CPUInfo::Get().caches) {
    if (cache.type == "Instruction") continue;
    // The strict comparison keeps the first cache listed at a level; several of the same level are
    // not added up.
    if (cache.level > largest_level) {
      largest_level = cache.level;
      bytes = cache.size;
    }
  }
  return bytes;
}

std::int64_t MinorPageFaults() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
  return usage.ru_minflt;
}

std::int64_t AnonHugePageBytes() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string field;
  std::int64_t kib = 0;
  while (rollup >> field) {
    // Reads word by word, so the number wanted is the word right after the label; it is in KiB and
    // is returned in bytes.
    if (field == "AnonHugePages:" && rollup >> kib) return kib * 1024;
  }
  return -1;
}

std::string GroupThousands(std::int64_t value) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string grouped = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 12345678 gets one with 6 left
    // and one with 3 left.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string PoolLabel(std::int64_t pool_bytes) {
  const std::int64_t cache = LastLevelCacheBytes();
  std::string label = "pool " + GroupThousands(pool_bytes) + " B";
  if (cache <= 0) return label + " (last-level cache size unknown)";
  const char* relation = pool_bytes > cache ? " > " : " <= ";
  return label + relation + "L3 " + GroupThousands(cache) + " B";
}

unsigned CpusThisRunMayUse() { return tesserine::CpusAvailable(); }

void EvictCaches() {
  constexpr std::int64_t kUnknownCacheBytes = std::int64_t{16} << 20;
  const std::int64_t cache = LastLevelCacheBytes();
  // Fixed at the first call, as are the workers and the buffer: a 32 MiB cache gives 128 MiB.
  // Later calls only read the buffer.
  static const std::size_t size = 4 * static_cast<std::size_t>(cache > 0 ? cache : kUnknownCacheBytes);
  static tesserine::WorkerThreads* const workers = tesserine::StartWorkerThreads(0);
  static const std::vector<std::uint64_t> lines(size / sizeof(std::uint64_t), 1);
  if (workers == nullptr) StopBench("the cache evictor's workers were denied");
  // One word out of each 8 is enough, since reading it brings in its whole 64-byte line.
  constexpr std::size_t kWordsPerLine = 64 / sizeof(std::uint64_t);
  std::vector<std::uint64_t> sums(tesserine::WorkerCount(workers), 0);
  tesserine::ForEachSlice(workers, lines.size() / kWordsPerLine, sums.size(),
                          [&](tesserine::Slice slice) {
                            std::uint64_t sum = 0;
                            for (std::size_t i = slice.first; i < slice.end; ++i)
                              sum += lines[i * kWordsPerLine];
                            // Each slice writes its sum once, at the end. DoNotOptimize then makes
                            // the sums count as used, so the reads can't be dropped.
                            sums[slice.index] = sum;
                          });
  benchmark::DoNotOptimize(sums.data());
  benchmark::ClobberMemory();
}

std::vector<ContextSize> ContextSizesTried() {
  const unsigned cpus = CpusThisRunMayUse();
  std::vector<ContextSize> sizes;
  for (const unsigned threads : kFixedSizes)
    if (threads < cpus) sizes.push_back({threads, threads});
  sizes.push_back({cpus, 0});
  return sizes;
}

}  // namespace tesserine_bench
