// tesserine_peers' entry point: the usual Google Benchmark flags, the
// text's source and length and the CPUs the run may use added to the
// context printed first, and after the runs the tables of ratios against
// their goals on stdout. With TESSERINE_PEERS_CHART=FILE set, the
// restore's medians also go to FILE for bench/threads_chart.gp.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "bench_text.h"
#include "peers_report.h"

int main(int argc, char** argv) {
  if (!tesserine_bench::StartBenchmarkRun(&argc, argv)) return 1;
  const tesserine_bench::BenchText& text = tesserine_bench::SharedText();
  tesserine_bench::PeersResults& results = tesserine_bench::SharedPeersResults();
  results.text_source = text.source;
  results.text_bytes = text.length;
  results.cpus = tesserine_bench::CpusThisRunMayUse();
  benchmark::AddCustomContext("tesserine_cpus", std::to_string(results.cpus));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tesserine_bench::PrintPeersTables(stdout, results);
  const char* chart = std::getenv("TESSERINE_PEERS_CHART");
  if (chart != nullptr && *chart != '\0' && !tesserine_bench::WriteThreadsChartData(chart, results))
    return 1;
  return 0;
}
