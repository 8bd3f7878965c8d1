// tesserine_peers' entry point: the usual Google Benchmark flags, the
// text's source and length and the CPUs the run may use added to the
// context printed first, and after the runs the tables of ratios against
// their goals on stdout. With TESSERINE_PEERS_CHART=FILE set, the
// restore's medians also go to FILE for bench/threads_chart.gp.

#include <cstdio>
#include <cstdlib>

#include "bench_text.h"
#include "peers_report.h"

int main(int argc, char** argv) {
  if (!tesserine_bench::StartBenchmarkRun(&argc, argv)) return 1;
  tesserine_bench::PeersResults& results = tesserine_bench::SharedPeersResults();
  const tesserine_bench::RunFacts facts = tesserine_bench::RunSelectedBenchmarks();
  results.text_source = facts.text_source;
  results.text_bytes = facts.text_bytes;
  results.cpus = facts.cpus;
  tesserine_bench::PrintPeersTables(stdout, results);
  const char* chart = std::getenv("TESSERINE_PEERS_CHART");
  if (chart != nullptr && *chart != '\0' && !tesserine_bench::WriteThreadsChartData(chart, results))
    return 1;
  return 0;
}
