// The benchmark program's entry point: the usual Google Benchmark flags,
// with the text's source and length added to the context printed first.

#include <benchmark/benchmark.h>

#include "bench_text.h"

int main(int argc, char** argv) {
  if (!tesserine_bench::StartBenchmarkRun(&argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
