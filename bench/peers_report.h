// tesserine_peers' results: the medians of the last run of each benchmark,
// the tables of ratios against their goals printed after all runs, and the
// data file that threads_chart.gp draws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tesserine_bench {

// A contender's times over the rounds of a run: the median that the ratios
// use, and the fastest and the slowest round, which show how noisy the
// machine was.
struct Timing {
  double ms = 0;
  double fastest_ms = 0;
  double slowest_ms = 0;
};

// The times of `seconds`; all 0 for none.
Timing TimingOf(std::vector<double> seconds);

struct ContextMedian {
  unsigned threads = 0;
  bool all_cpus = false;  // the context of one thread per CPU (made with 0)
  Timing time;
};

// The peers in independent chunks on a worker set of W threads, and a
// parallel memcpy of the text on the same set (peers_chunks.h).
struct ChunkedMedian {
  unsigned threads = 0;
  bool all_cpus = false;
  std::int64_t chunks = 0;      // the text's pieces: 4 x W
  std::int64_t lz4_bytes = 0;   // all chunks' LZ4 data
  std::int64_t zstd_bytes = 0;  // all chunks' zstd data, level 3
  Timing lz4;
  Timing zstd;
  Timing copy;
};

struct RestoreMedians {
  std::int64_t rounds = 0;  // 0: the restore benchmark did not run
  Timing gather_floor;
  Timing memcpy;
  Timing one_thread;  // tesserine_decompress
  Timing lz4;
  Timing zstd;
  Timing zstd_long;  // level 3 with the long window, one thread
  std::vector<ContextMedian> contexts;  // tesserine_decompress_using, ascending threads
  std::vector<ChunkedMedian> chunked;   // one per context, in the same order
  // The compressed sizes: the container, and the peers' data of the whole
  // text in one piece.
  std::int64_t container_bytes = 0;
  std::int64_t lz4_bytes = 0;
  std::int64_t zstd_bytes = 0;
  std::int64_t zstd_long_bytes = 0;
};

struct CompressMedians {
  std::int64_t rounds = 0;              // 0: the compression benchmark did not run
  Timing one_thread;                    // tesserine_compress
  std::vector<ContextMedian> contexts;  // tesserine_compress_using, ascending threads
};

// What the benchmarks ran on, and their medians; each run of a benchmark
// overwrites its own part, so the last (the one Google Benchmark reports)
// is kept.
struct PeersResults {
  std::string text_source;
  std::int64_t text_bytes = 0;
  unsigned cpus = 0;
  RestoreMedians restore;
  CompressMedians compress;
};

PeersResults& SharedPeersResults();

// The restore's and the compression's tables, each one whose benchmark ran.
void PrintPeersTables(std::FILE* out, const PeersResults& results);

// The restore's medians as threads_chart.gp reads them; false, with a
// message on stderr, when the file can't be written.
bool WriteThreadsChartData(const std::string& path, const PeersResults& results);

}  // namespace tesserine_bench
