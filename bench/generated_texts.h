// The texts the container is made for, generated from fixed seeds so that
// every machine benchmarks the same bytes; bench_text.h selects them with
// TESSERINE_BENCH_TEXT=generated:NAME. Each takes the length to make:
//
//   genomes   a population: a random sequence over ACGT of a fiftieth of
//             the length, and 50 copies of it, each with point mutations of
//             its own (one every 100 to 500 bases);
//   versions  a document's history: English-like text of a fiftieth of the
//             length, and 50 successive versions of it, each the one before
//             with a few small edits (words replaced, short sentences put in,
//             a few bytes cut);
//   logs      a service's log: lines from a few templates with rising
//             timestamps and varying ids, paths and numbers.
//
// At their usual length, 100,000,000 bytes, the 50 copies are of 2,000,000
// bytes each: within the 2 MiB window of zstd's level 3, though its match
// tables keep too few positions to find most repeats that far back (its
// data of the genomes is 0.31 of the text, the long window's 0.023).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tesserine_bench {

// The prefix of TESSERINE_BENCH_TEXT that names a generated text.
inline constexpr std::string_view kGeneratedPrefix = "generated:";
inline constexpr int kGeneratedCopies = 50;
inline constexpr std::int64_t kGeneratedTextBytes = std::int64_t{kGeneratedCopies} * 2000000;

// False when `name` (after the prefix) is none of genomes, versions, logs.
bool MakeGeneratedText(std::string_view name, std::int64_t length,
                       std::vector<unsigned char>* out);

// The names MakeGeneratedText takes, for a message.
inline constexpr const char* kGeneratedNames = "genomes, versions, logs";

}  // namespace tesserine_bench
