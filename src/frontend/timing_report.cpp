#include "frontend/timing_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "frontend/printed_number.h"
#include "platform/run_clock.h"

namespace tesserine {
namespace {

constexpr std::int32_t kBenchmarkWork = 1970000;  // 10 copies x 197 MB x 1000 ticks a second
constexpr double kTwoTo31 = 2147483648.0;
constexpr int kBenchmarkFill = 0xA5;  // any byte but zero: written pages are real pages

// A double truncated toward zero into 32 bits, saturated at both ends and
// 0 for NaN, so that no value makes the conversion undefined.
std::int32_t SaturatedInt32(double value) {
  if (value != value) return 0;
  if (value >= kTwoTo31) return std::numeric_limits<std::int32_t>::max();
  if (value <= -kTwoTo31) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Keeps the compiler from merging or dropping the benchmark's repeated,
// identical copies: each one must really run.
inline void CompilerBarrier(void* p) {
#if defined(__GNUC__)
  asm volatile("" : : "r"(p) : "memory");
#else
  static void* volatile sink;
  sink = p;
#endif
}

}  // namespace

double IntervalTicks(std::int32_t start, std::int32_t end) {
  const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(end) -
                                                    static_cast<std::uint32_t>(start));
  return static_cast<double>(difference) + 1.0;
}

std::int32_t PrintedTicks(double interval) { return SaturatedInt32(interval); }

std::int32_t BytesPerSecond(std::int64_t n, double interval) {
  return SaturatedInt32(static_cast<double>(n) / interval * 1000.0);
}

std::int32_t CopySpeed(std::int32_t benchmark_ticks) {
  return benchmark_ticks > 0 ? kBenchmarkWork / benchmark_ticks : 0;
}

std::int32_t DecompressionRatio(std::int32_t kilobytes_per_second, std::int32_t copy_speed,
                                std::int32_t benchmark_ticks) {
  if (copy_speed > 0) return (kilobytes_per_second * 100) / (copy_speed * 1024);
  if (benchmark_ticks <= 0) return 0;
  // ratio = KB/s * 100 / (1970000 / ticks * 1024), kept exact in 64 bits.
  const std::int64_t ratio = std::int64_t{kilobytes_per_second} * 100 * benchmark_ticks /
                             (std::int64_t{kBenchmarkWork} * 1024);
  return ratio > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                          : static_cast<std::int32_t>(ratio);
}

void PrintSortTime(std::int32_t sort_start, std::int32_t sort_end) {
  std::printf("Sort took: %" PRIu32 " clocks\n",
              AsUnsigned32(PrintedTicks(IntervalTicks(sort_start, sort_end))));
}

void PrintDumpTimes(std::int32_t dump_start, std::int32_t dump_end) {
  std::printf("\nTesserine .QQ dumping time: %" PRIu32 " clocks\n",
              AsUnsigned32(PrintedTicks(IntervalTicks(dump_start, dump_end))));
  std::printf("Tesserine total time: %" PRIu32 " clocks\n",
              AsUnsigned32(PrintedTicks(IntervalTicks(0, dump_end))));
}

double ReportDecompression(std::int32_t run_start, std::int64_t n) {
  const std::int32_t decode_end = ReadRunClock();
  const double interval = IntervalTicks(run_start, decode_end);
  const std::int32_t rate = BytesPerSecond(n, interval);
  std::printf("\nDecompression to RAM without Dumping to DRIVE time: %" PRIu32 " clocks\n",
              AsUnsigned32(PrintedTicks(interval)));
  std::printf("Decompression to RAM without Dumping to DRIVE performance: %" PRIu32
              " KB/s or %" PRIu32 " MB/s\n",
              AsUnsigned32(rate >> 10), AsUnsigned32(rate >> 20));
  return interval;
}

void ReportTotalAndBenchmark(std::int32_t run_start, std::int32_t write_end, std::int64_t n,
                             double decompression_interval, unsigned char* text,
                             unsigned char* pool_buffer) {
  std::printf("Total time: %" PRIu32 " clocks\n",
              AsUnsigned32(PrintedTicks(IntervalTicks(run_start, write_end))));
  std::printf("\nBenchmarking 'memcpy' by copying 197MB (ARBO.TXT size) ten times ...\n");
  std::fflush(stdout);  // the line shows before the benchmark's seconds pass

  // Both ranges are written first, so that the copies measure memory: a
  // page never written reads from the kernel's one shared page of zeros,
  // which stays in the cache, and the first write of a page costs a fault
  // and its clearing. How much of the buffers the restore used must not
  // change the copy speed.
  std::memset(pool_buffer, kBenchmarkFill, kBenchmarkCopyLength);
  std::memset(text, kBenchmarkFill, kBenchmarkCopyLength);
  CompilerBarrier(pool_buffer);
  CompilerBarrier(text);

  const std::int32_t benchmark_start = ReadRunClock();
  for (int copy = 0; copy < kBenchmarkCopies; ++copy) {
    std::memcpy(text, pool_buffer, kBenchmarkCopyLength);
    CompilerBarrier(text);
  }
  const std::int32_t benchmark_end = ReadRunClock();

  const std::int32_t benchmark_ticks = PrintedTicks(IntervalTicks(benchmark_start, benchmark_end));
  const std::int32_t copy_speed = CopySpeed(benchmark_ticks);
  std::printf("Brindlecot says for 'memcpy' performance: %" PRIu32 " MB/s\n", AsUnsigned32(copy_speed));

  const std::int32_t rate = BytesPerSecond(n, decompression_interval);
  std::printf("Brindlecot says for Decompression Ratio: %" PRIu32 "%%\n",
              AsUnsigned32(DecompressionRatio(rate >> 10, copy_speed, benchmark_ticks)));
}

}  // namespace tesserine
