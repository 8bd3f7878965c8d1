// The text every benchmark works on: a file named by TESSERINE_BENCH_TEXT,
// cut to TESSERINE_BENCH_BYTES bytes (16 MiB unless set), or, with no file
// named, a deterministic English-like text of that length made from a word
// list, so that the benchmarks run anywhere and the same on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tesserine_bench {

inline constexpr std::int64_t kDefaultTextBytes = std::int64_t{16} << 20;
inline constexpr std::int64_t kShortestText = 1024;

// Zero bytes kept after the text: the radix reference reads each 7-byte
// block with one 8-byte load, and the rebuild's wide copies read past a block.
inline constexpr std::size_t kTextSlack = 8;

struct BenchText {
  std::vector<unsigned char> bytes;  // length bytes of text, then kTextSlack zeros
  std::int32_t length = 0;
  std::string source;  // the file's path, or a note that the text was generated
};

// The text, loaded or generated on first use and kept for the whole run.
// Stops the run with a message when the variables or the file are unusable.
const BenchText& SharedText();

}  // namespace tesserine_bench
