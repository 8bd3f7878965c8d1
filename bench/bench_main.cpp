// The benchmark program's entry point: the usual Google Benchmark flags,
// with the text's source and length added to the context printed first.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "bench_text.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const tesserine_bench::BenchText& text = tesserine_bench::SharedText();
  benchmark::AddCustomContext("tesserine_text", text.source);
  benchmark::AddCustomContext("tesserine_text_bytes",
                              tesserine_bench::GroupThousands(text.length));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
