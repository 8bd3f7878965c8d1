// The text every benchmark works on: a file named by TESSERINE_BENCH_TEXT,
// cut to TESSERINE_BENCH_BYTES bytes (16 MiB unless set), or, with no file
// named, a deterministic English-like text of that length made from a word
// list, so that the benchmarks run anywhere and the same on every machine.
//
// TESSERINE_BENCH_TEXT=generated:genomes, generated:versions or
// generated:logs names instead one of the repetitive texts the container is
// made for (generated_texts.h), made from a fixed seed at the length of
// TESSERINE_BENCH_BYTES, or 100,000,000 bytes (50 x 2,000,000) unless set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tesserine_bench {

inline constexpr std::int64_t kDefaultTextBytes = std::int64_t{16} << 20;
inline constexpr std::int64_t kShortestText = 1024;
// The longest text a container announces: 402,653,184 bytes (384 MiB).
inline constexpr std::int64_t kLongestText = std::int64_t{384} << 20;

struct BenchText {
  std::vector<unsigned char> bytes;  // the length bytes of the text
  std::int32_t length = 0;
  std::string source;  // the file's path, or a note that the text was generated
};

// The English-like text of `length` bytes, in place of `out`'s bytes.
void MakeEnglishLikeText(std::int64_t length, std::vector<unsigned char>* out);

// The text, loaded or generated on first use and kept for the whole run.
// Stops the run with a message when the variables or the file are unusable.
const BenchText& SharedText();

// The start of a benchmark program: Google Benchmark's flags read, the
// text made, and its source and length added to the context printed
// first. False, with a message printed, for a flag it does not know.
bool StartBenchmarkRun(int* argc, char** argv);

// What a program's tables say its run was made on.
struct RunFacts {
  std::string text_source;
  std::int64_t text_bytes = 0;
  unsigned cpus = 0;  // in this process's affinity mask
};

// Every benchmark the flags select, run, the CPU count added to the context
// printed first; the text and the CPUs they ran on.
RunFacts RunSelectedBenchmarks();

}  // namespace tesserine_bench
