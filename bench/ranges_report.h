// tesserine_ranges' results: the medians over the random offsets of each
// read size and contender, the whole restores' medians, the compressed
// sizes, and the table of ratios against the goals printed after the runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_text.h"
#include "peers_report.h"

namespace tesserine_bench {

// The contenders of a read, in their order in a round.
enum RangeContender : std::size_t {
  kRangeOneCall,    // tesserine_decompress_range
  kRangeAllCpus,    // tesserine_decompress_range_using, a context of every CPU
  kLz4Frames64K,    // LZ4_decompress_safe of the covering 64 KiB frames
  kLz4Frames4K,     // the same, 4 KiB frames
  kZstdFrames64K,   // ZSTD_decompressDCtx of the covering 64 KiB frames, level 3
  kZstdFrames4K,    // the same, 4 KiB frames
  kRangeContenders
};

const char* ContenderName(RangeContender contender);
// A short name for the counters of Google Benchmark's output: "lz4_64k".
const char* ContenderKey(RangeContender contender);

// The read sizes: 64 bytes, 4 KiB, 1 MiB.
inline constexpr std::size_t kReadSizes[] = {64, 4096, std::size_t{1} << 20};
inline constexpr std::size_t kReadSizeCount = 3;

struct ReadMedians {
  std::int64_t reads = 0;  // per contender; 0: this size did not run
  Timing per_read[kRangeContenders];  // ms, over the reads
};

struct RangesResults {
  RunFacts run;
  ReadMedians sizes[kReadSizeCount];
  std::int64_t whole_rounds = 0;  // 0: the whole restores did not run
  Timing whole_one_thread;        // tesserine_decompress
  Timing whole_all_cpus;          // tesserine_decompress_using, every CPU
  // The container both Tesserine contenders read, and each framed
  // contender's data, all its frames together.
  std::int64_t container_bytes = 0;
  std::int64_t frame_bytes[kRangeContenders] = {};
};

RangesResults& SharedRangesResults();

void PrintRangesTables(std::FILE* out, const RangesResults& results);

}  // namespace tesserine_bench
