// The payload of the codec's rebuild benchmarks: the shared container's
// (bench_inputs.h), laid out in a warm pool buffer as the program's reader
// lays out a container it reads, the slack after it that lets the wide
// loop take every triad. Every rebuild benchmark reads that one payload.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

#include "bench_inputs.h"
#include "formats/container.h"
#include "rebuild_loops.h"

namespace tesserine_bench {

// Bytes kept after every rebuilt text: the 8-byte copy of the last block
// writes up to 8 - R bytes past it, and the literal bytes overwrite them
// only when there are that many.
inline constexpr std::size_t kRebuildSlack = 8;

struct RebuildPayload {
  tesserine::ContainerFields fields;  // as RebuildText takes them
  WarmBuffer pool_buffer{0};          // PoolBufferNeed(fields) bytes: pool, triads, literals, slack
  PayloadView view;                   // over the pool buffer, into N + kRebuildSlack bytes
};

// The payload, made on first use and kept for the whole run, or nullptr
// with the benchmark of `state` skipped when the text has no container.
const RebuildPayload* PayloadOrSkip(benchmark::State& state);

}  // namespace tesserine_bench
