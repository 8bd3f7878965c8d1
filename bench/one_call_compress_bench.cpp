// The one-call compression of the C library as it is (the radix sort on
// one thread, CompressOnWorkers with no workers) beside the one it
// replaced (CompressInMemory: the program's census with its Quicksort, in
// memory), on the benchmark text, each into a warm buffer of its own and
// each taking and freeing its working memory every call, as the library's
// callers see it. Both containers are checked to be the same bytes.
//
// BM_OneCallCompression times the two in turn, the first swapped every
// round. The time column is the radix sort's; radix_vs_quicksort is the
// ratio of the two sums.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_support.h"
#include "bench_text.h"
#include "compressor/compress_in_memory.h"
#include "compressor/container_writer.h"
#include "compressor/parallel_compress.h"
#include "rebuild_room.h"

namespace tesserine_bench {
namespace {

using CompressCall = tesserine::Failure (*)(const unsigned char*, std::int64_t, unsigned char*,
                                            std::int64_t, std::int64_t*);

tesserine::Failure CompressWithRadixSort(const unsigned char* text, std::int64_t length,
                                         unsigned char* container, std::int64_t capacity,
                                         std::int64_t* container_length) {
  return tesserine::CompressOnWorkers(text, length, container, capacity, container_length,
                                      nullptr, nullptr);
}

// One compression of the shared text into `container`; its seconds.
double TimeCompression(CompressCall compress, WarmBuffer* container, std::int64_t* length) {
  const BenchText& text = SharedText();
  const BenchClock::time_point start = BenchClock::now();
  const tesserine::Failure made = compress(text.bytes.data(), text.length, container->data(),
                                           static_cast<std::int64_t>(container->size()), length);
  benchmark::ClobberMemory();
  const double seconds = SecondsBetween(start, BenchClock::now());
  if (!tesserine::Succeeded(made)) StopBench("a one-call compression refused the text");
  return seconds;
}

void BM_OneCallCompression(benchmark::State& state) {
  const BenchText& text = SharedText();
  const auto bound = static_cast<std::size_t>(tesserine::LargestContainerLength(text.length));
  WarmBuffer radix(bound);
  WarmBuffer quicksort(bound);
  std::int64_t radix_length = 0;
  std::int64_t quicksort_length = 0;
  const PairedSeconds totals = TimeInTurn(
      state, [&] { return TimeCompression(CompressWithRadixSort, &radix, &radix_length); },
      [&] { return TimeCompression(tesserine::CompressInMemory, &quicksort, &quicksort_length); });
  if (radix_length != quicksort_length ||
      std::memcmp(radix.data(), quicksort.data(), static_cast<std::size_t>(radix_length)) != 0)
    StopBench("the radix sort's container differs from the Quicksort's");
  state.counters["radix_vs_quicksort"] = totals.measured / totals.other;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.length);
}

}  // namespace

BENCHMARK(BM_OneCallCompression)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
