// Every timing line the program prints, and the formulas behind them.
// Readings come from the run clock (run_clock.h); an interval from reading
// S to reading E is E - S + 1 ticks, so two equal readings give 1.
#pragma once

#include <cstdint>

namespace tesserine {

// Bytes each copy of the benchmark moves: 197 MB, ten times over.
inline constexpr std::uint32_t kBenchmarkCopyLength = 0xC500000;
inline constexpr int kBenchmarkCopies = 10;

// E - S + 1 as a double; E - S is taken in signed 32-bit arithmetic.
double IntervalTicks(std::int32_t start, std::int32_t end);

// An interval as printed: converted back to a 32-bit integer, saturated.
std::int32_t PrintedTicks(double interval);

// n bytes in `interval` ticks, in bytes per second, truncated toward zero;
// a rate of 2^31 bytes per second or more shows as 2^31 - 1.
std::int32_t BytesPerSecond(std::int64_t n, double interval);

// The copy benchmark's speed in MB/s: 1970000 / ticks, integer division.
std::int32_t CopySpeed(std::int32_t benchmark_ticks);

// The decompression rate (in KB/s) as a whole percentage of the copy speed.
// When the copy speed rounds down to 0 MB/s, the unrounded speed
// 1970000 / ticks is used instead of dividing by zero.
std::int32_t DecompressionRatio(std::int32_t kilobytes_per_second, std::int32_t copy_speed,
                                std::int32_t benchmark_ticks);

// "Sort took: ..." for the block sort.
void PrintSortTime(std::int32_t sort_start, std::int32_t sort_end);

// The dumping-time and total-time lines at the end of compression.
void PrintDumpTimes(std::int32_t dump_start, std::int32_t dump_end);

// Takes the decode end reading and prints the decompression time and speed
// of n bytes; returns the decompression interval for the ratio.
double ReportDecompression(std::int32_t run_start, std::int64_t n);

// Prints the total time up to `write_end`, runs the copy benchmark (which
// overwrites the first 197 MB of both `text` and `pool_buffer`, which must
// be that long) and prints the copy speed and the decompression ratio.
void ReportTotalAndBenchmark(std::int32_t run_start, std::int32_t write_end, std::int64_t n,
                             double decompression_interval, unsigned char* text,
                             unsigned char* pool_buffer);

}  // namespace tesserine
