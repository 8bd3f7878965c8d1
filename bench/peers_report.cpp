/*
 * Turns round times into medians, then prints them as tables judged against goals and writes a
 * data file for gnuplot. The benchmarks reduce their seconds with TimingOf and store the medians
 * in the one object behind SharedPeersResults; main adds the text and CPU facts after the runs and
 * only then asks for the tables and, if wanted, the chart data. A part whose rounds are still 0
 * did not run, and its tables are left out. The printing helpers rely on that test: they divide by
 * medians and take the last context without checking either. Ratios are time over time, so smaller
 * is better and a goal is an upper limit.
 */
#include "peers_report.h"

#include <algorithm>

#include "bench_support.h"

namespace tesserine_bench {
namespace {

// The CPU count from which the goals against the peers, and the goal of
// the compression on every CPU, apply.
constexpr unsigned kManyCpus = 8;
// The compression's goals: 1.5/W of one thread's time up to 4 threads,
// 0.25 of it on every CPU of a machine of kManyCpus or more.
constexpr unsigned kLinearCompressionUpTo = 4;
constexpr double kAllCpusCompressionGoal = 0.25;
// The restore's goals.
constexpr double kThreadScaling = 1.5;  // W threads: 1.5/W of one thread's time...
constexpr double kCopyMultiple = 1.2;   // ...or 1.2 memcpy of the text, the larger
constexpr double kLz4Goal = 0.4;        // every CPU against LZ4_decompress_safe
constexpr double kZstdGoal = 0.3;       // every CPU against ZSTD_decompress
constexpr double kFloorGoal = 1.25;     // one thread against its gather floor
// The long window is noted as changing nothing when it saves less than one
// byte in this many of level 3's data.
constexpr int kLongWindowGain = 100;

// The short form for the 9-character W columns: "128 (all)" just fills one, and a longer label
// would push the rest of its row to the right.
std::string ThreadsLabel(const ContextMedian& context) {
  std::string label = std::to_string(context.threads);
  return context.all_cpus ? label + " (all)" : label;
}

// "holds", or by how much the value passes its goal.
std::string Verdict(double value, double goal) {
  // Meeting the goal exactly counts as holding. A value of 1.375 against a goal of 1.25 gives
  // "MISSES by 10.0%". The goal is a divisor below, so it must not be 0; GoalColumns returns early
  // for that case.
  if (value <= goal) return "holds";
  char text[64];
  std::snprintf(text, sizeof text, "MISSES by %.1f%%", 100.0 * (value / goal - 1.0));
  return text;
}

// The columns "ratio  goal  verdict" of a ratio whose goal is `goal` (0:
// none). `applies` is false for a goal meant for machines of kManyCpus or
// more when this one has fewer: the ratio is shown, not judged.
std::string GoalColumns(double ratio, double goal, bool applies, unsigned cpus) {
  char text[160];
  // This has to come before any call of Verdict, which would divide by the zero goal. It also
  // makes `applies` irrelevant for a ratio without a goal.
  if (goal <= 0) {
    std::snprintf(text, sizeof text, "%8.3f   %-10s %s", ratio, "-", "no goal");
    return text;
  }
  char goal_text[32];
  // The goal is rounded to three significant digits for display only; the verdict compares with
  // the unrounded value.
  std::snprintf(goal_text, sizeof goal_text, "<= %.3g", goal);
  if (applies)
    std::snprintf(text, sizeof text, "%8.3f   %-10s %s", ratio, goal_text,
                  Verdict(ratio, goal).c_str());
  else
    std::snprintf(text, sizeof text,
                  "%8.3f   %-10s not applied: %u CPUs, the goal is for %u or more", ratio,
                  goal_text, cpus, kManyCpus);
  return text;
}

// `cpus` doesn't affect the ratio or the verdict; it only appears in the text of a goal that is
// not applied.
void PrintRatioRow(std::FILE* out, const char* name, double ratio, double goal, bool applies,
                   unsigned cpus) {
  std::fprintf(out, "  %-40s %s\n", name, GoalColumns(ratio, goal, applies, cpus).c_str());
}

// "1 thread", "4 threads", "15 threads (all CPUs)".
std::string ThreadsName(const ContextMedian& context) {
  std::string name =
      std::to_string(context.threads) + (context.threads == 1 ? " thread" : " threads");
  return context.all_cpus ? name + " (all CPUs)" : name;
}

// The widths match the header PrintRestoreMedians prints, so a change to one needs the same change
// in the other.
void PrintTimingRow(std::FILE* out, const std::string& name, const Timing& time) {
  std::fprintf(out, "  %-50s %10.3f %10.3f %10.3f\n", name.c_str(), time.ms, time.fastest_ms,
               time.slowest_ms);
}

void PrintRestoreMedians(std::FILE* out, const RestoreMedians& r) {
  std::fprintf(out, "Restore, %lld rounds, ms:\n", static_cast<long long>(r.rounds));
  std::fprintf(out, "  %-50s %10s %10s %10s\n", "", "median", "fastest", "slowest");
  PrintTimingRow(out, "gather floor (one thread, over the container)", r.gather_floor);
  PrintTimingRow(out, "memcpy of the text", r.memcpy);
  PrintTimingRow(out, "tesserine_decompress (one thread)", r.one_thread);
  for (const ContextMedian& c : r.contexts)
    PrintTimingRow(out, "tesserine_decompress_using, " + ThreadsName(c), c.time);
  PrintTimingRow(out, "LZ4_decompress_safe", r.lz4);
  PrintTimingRow(out, "ZSTD_decompress (level 3 data)", r.zstd);
  PrintTimingRow(out, "ZSTD_decompressDCtx (level 3, long window 2^27)", r.zstd_long);
  for (const ChunkedMedian& c : r.chunked) {
    const std::string on = ", " + std::to_string(c.chunks) + " chunks on " +
                           std::to_string(c.threads) + (c.threads == 1 ? " thread" : " threads");
    PrintTimingRow(out, "LZ4 in chunks" + on, c.lz4);
    PrintTimingRow(out, "zstd -3 in chunks" + on, c.zstd);
    PrintTimingRow(out, "parallel memcpy" + on, c.copy);
  }
}

void PrintSizeRow(std::FILE* out, const std::string& name, std::int64_t bytes,
                  std::int64_t text_bytes) {
  // The division is done in double: 25 million bytes of a 100 million byte text print as 0.2500.
  std::fprintf(out, "  %-50s %14s %10.4f\n", name.c_str(), GroupThousands(bytes).c_str(),
               static_cast<double>(bytes) / static_cast<double>(text_bytes));
}

// Every compressed form of the text against the text, the chunks' own
// overhead included.
void PrintSizes(std::FILE* out, const RestoreMedians& r, std::int64_t text_bytes) {
  std::fprintf(out, "\nCompressed sizes (bytes, and against the text's %s):\n",
               GroupThousands(text_bytes).c_str());
  PrintSizeRow(out, "Tesserine container", r.container_bytes, text_bytes);
  PrintSizeRow(out, "LZ4, the text in one piece", r.lz4_bytes, text_bytes);
  PrintSizeRow(out, "zstd -3, the text in one piece", r.zstd_bytes, text_bytes);
  PrintSizeRow(out, "zstd -3, long window 2^27 with long matching", r.zstd_long_bytes, text_bytes);
  // The test for saving less than 1 in 100, multiplied out to stay in integers. With 1,000,000
  // bytes at level 3, a long-window size of 995,000 gives 99,500,000 > 99,000,000 and prints the
  // note; 990,000 gives equality and doesn't. Long-window data larger than level 3's prints it
  // too.
  if (r.zstd_long_bytes * kLongWindowGain > r.zstd_bytes * (kLongWindowGain - 1))
    std::fprintf(out,
                 "  (the long window shrinks level 3's data by less than 1 in %d here, if at "
                 "all)\n",
                 kLongWindowGain);
  for (const ChunkedMedian& c : r.chunked) {
    const std::string in = " in " + std::to_string(c.chunks) + " chunks";
    PrintSizeRow(out, "LZ4" + in, c.lz4_bytes, text_bytes);
    PrintSizeRow(out, "zstd -3" + in, c.zstd_bytes, text_bytes);
  }
}

// Each context beside the peers in chunks and a parallel memcpy on worker
// sets of the same size.
void PrintRestoreOnTheSameCpus(std::FILE* out, const RestoreMedians& r, unsigned cpus) {
  std::fprintf(out,
               "\nRestore beside the peers on the same threads (%u CPUs; LZ4 and zstd -3 in 4 x W "
               "independent chunks,\nparallel memcpy of the same chunks; medians, ms):\n",
               cpus);
  std::fprintf(out, "  %-9s %11s %11s %11s %11s   %12s %12s %12s\n", "W", "Tesserine",
               "LZ4 chunks", "zstd chunks", "memcpy", "T / LZ4 ch.", "T / zstd ch.",
               "T / memcpy");
  // Row i pairs the two lists by position alone, which holds because ReportRestore appends one
  // entry to each list for every context size. If the lists ever differed in length, the extra
  // entries would be dropped.
  for (std::size_t i = 0; i < r.contexts.size() && i < r.chunked.size(); ++i) {
    const ContextMedian& t = r.contexts[i];
    const ChunkedMedian& c = r.chunked[i];
    std::fprintf(out, "  %-9s %11.3f %11.3f %11.3f %11.3f   %12.3f %12.3f %12.3f\n",
                 ThreadsLabel(t).c_str(), t.time.ms, c.lz4.ms, c.zstd.ms, c.copy.ms,
                 t.time.ms / c.lz4.ms, t.time.ms / c.zstd.ms, t.time.ms / c.copy.ms);
  }
  // The last row has the same columns but other contenders: here LZ4, zstd and memcpy each handle
  // the whole text in one call on one thread, not in chunks.
  std::fprintf(out, "  %-9s %11.3f %11.3f %11.3f %11.3f   %12.3f %12.3f %12.3f   (one call each)\n",
               "1 call", r.one_thread.ms, r.lz4.ms, r.zstd.ms, r.memcpy.ms,
               r.one_thread.ms / r.lz4.ms, r.one_thread.ms / r.zstd.ms,
               r.one_thread.ms / r.memcpy.ms);
}

// Each context against one thread, and against the goal line
// max(1.5/W x one thread, 1.2 x memcpy).
void PrintRestoreScaling(std::FILE* out, const RestoreMedians& r) {
  std::fprintf(out,
               "\nRestore on W threads (tesserine_decompress_using W / tesserine_decompress;\n"
               "goal line max(1.5/W x one-thread time, 1.2 x memcpy)):\n");
  std::fprintf(out, "  %-9s %10s %10s %14s %11s   %s\n", "W", "ms", "ratio", "goal line ms",
               "goal ratio", "verdict");
  for (const ContextMedian& c : r.contexts) {
    const double one = r.one_thread.ms;
    // With one thread at 100 ms and memcpy at 10 ms, 4 threads get max(37.5, 12) = 37.5 ms and 16
    // threads get max(9.375, 12) = 12 ms. So from 13 threads on the memcpy term sets the line, and
    // more threads no longer tighten the goal.
    const double line = std::max(kThreadScaling / c.threads * one, kCopyMultiple * r.memcpy.ms);
    // `line / one` puts the goal on the same scale as the ratio column before it, while the
    // verdict compares the milliseconds.
    std::fprintf(out, "  %-9s %10.3f %10.3f %14.3f %11.3f   %s\n", ThreadsLabel(c).c_str(),
                 c.time.ms, c.time.ms / one, line, line / one, Verdict(c.time.ms, line).c_str());
  }
}

void PrintRestorePeers(std::FILE* out, const RestoreMedians& r, unsigned cpus) {
  // The every-CPU context is the last one, as ContextSizesTried puts it at the end. The list must
  // not be empty here, since back() on an empty vector is undefined.
  const double all = r.contexts.back().time.ms;
  const double one = r.one_thread.ms;
  const bool many = cpus >= kManyCpus;
  std::fprintf(out, "\nRestore against the floor and the peers (medians):\n");
  std::fprintf(out, "  %-40s %8s   %-10s %s\n", "", "ratio", "goal", "verdict");
  PrintRatioRow(out, "all CPUs / LZ4_decompress_safe", all / r.lz4.ms, kLz4Goal, many, cpus);
  PrintRatioRow(out, "all CPUs / ZSTD_decompress", all / r.zstd.ms, kZstdGoal, many, cpus);
  // A one-thread ratio doesn't depend on how many CPUs there are, so this goal is judged on every
  // machine. The rows after it pass 0 and are shown without a goal.
  PrintRatioRow(out, "one thread / gather floor", one / r.gather_floor.ms, kFloorGoal, true, cpus);
  PrintRatioRow(out, "one thread / LZ4_decompress_safe", one / r.lz4.ms, 0, true, cpus);
  PrintRatioRow(out, "one thread / ZSTD_decompress", one / r.zstd.ms, 0, true, cpus);
  PrintRatioRow(out, "one thread / memcpy", one / r.memcpy.ms, 0, true, cpus);
}

// 1.5/W up to 4 threads; 0.25 on every CPU from 8 CPUs; none between.
double CompressionGoal(const ContextMedian& c, unsigned cpus, bool* applies) {
  *applies = true;
  // Tested before all_cpus, so on a 4-CPU machine the every-CPU context is held to 1.5/4 = 0.375,
  // not to 0.25. With 6 CPUs the 6-thread context gets 0.25 but is not judged; with 16, the
  // 8-thread context has no goal and the 16-thread one is judged against 0.25.
  if (c.threads <= kLinearCompressionUpTo) return kThreadScaling / c.threads;
  // 0 is what GoalColumns takes as "no goal".
  if (!c.all_cpus) return 0;
  *applies = cpus >= kManyCpus;
  return kAllCpusCompressionGoal;
}

void PrintCompression(std::FILE* out, const CompressMedians& c, unsigned cpus) {
  std::fprintf(out,
               "\nCompress, %lld rounds (ratio: the median of tesserine_compress_using W / "
               "tesserine_compress's):\n",
               static_cast<long long>(c.rounds));
  std::fprintf(out, "  %-32s %10s %10s %10s %8s   %-10s %s\n", "", "median ms", "fastest",
               "slowest", "ratio", "goal", "verdict");
  const Timing& one = c.one_thread;
  // This row has no ratio because its median is the divisor of all the ratios below it.
  std::fprintf(out, "  %-32s %10.3f %10.3f %10.3f\n", "tesserine_compress (one thread)", one.ms,
               one.fastest_ms, one.slowest_ms);
  for (const ContextMedian& context : c.contexts) {
    bool applies = true;
    const double goal = CompressionGoal(context, cpus, &applies);
    const Timing& time = context.time;
    const std::string name = "using, " + ThreadsName(context);
    std::fprintf(out, "  %-32s %10.3f %10.3f %10.3f %s\n", name.c_str(), time.ms, time.fastest_ms,
                 time.slowest_ms, GoalColumns(time.ms / one.ms, goal, applies, cpus).c_str());
  }
}

}  // namespace

// The object is built on the first call and lives until the program ends, so the reference main
// takes before the runs sees what the benchmarks store during them.
PeersResults& SharedPeersResults() {
  static PeersResults results;
  return results;
}

// Takes its own copy, so sorting leaves the caller's rounds in the order they were run.
Timing TimingOf(std::vector<double> seconds) {
  // front(), back() and the indexing below need at least one element.
  if (seconds.empty()) return {};
  std::sort(seconds.begin(), seconds.end());
  const std::size_t middle = seconds.size() / 2;
  // An even count averages the two middle values: 4, 1, 3 and 2 ms sort to 1, 2, 3, 4, `middle` is
  // 2, and the median is (2 + 3) / 2 = 2.5 ms. An odd count takes the middle one as it is.
  const double median =
      seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
  // The input is in seconds and Timing holds milliseconds.
  return {1e3 * median, 1e3 * seconds.front(), 1e3 * seconds.back()};
}

void PrintPeersTables(std::FILE* out, const PeersResults& results) {
  std::fprintf(
      out, "\ntesserine_peers: %u CPUs in this process's affinity mask; text %s, %s bytes\n\n",
      results.cpus, results.text_source.c_str(), GroupThousands(results.text_bytes).c_str());
  if (results.restore.rounds > 0) {
    PrintRestoreMedians(out, results.restore);
    PrintRestoreScaling(out, results.restore);
    PrintRestorePeers(out, results.restore, results.cpus);
    PrintSizes(out, results.restore, results.text_bytes);
    PrintRestoreOnTheSameCpus(out, results.restore, results.cpus);
  }
  if (results.compress.rounds > 0) PrintCompression(out, results.compress, results.cpus);
  std::fflush(out);
}

bool WriteThreadsChartData(const std::string& path, const PeersResults& results) {
  const RestoreMedians& r = results.restore;
  // Returns before the file is opened, because mode "w" would already have emptied a chart file
  // left by an earlier run.
  if (r.rounds == 0) {
    std::fprintf(stderr, "tesserine_peers: no restore ran, so no chart data for %s\n",
                 path.c_str());
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "tesserine_peers: can't write %s\n", path.c_str());
    return false;
  }
  std::fprintf(file,
               "# tesserine_peers restore medians (ms) of %lld rounds: %s, %s bytes, %u CPUs\n",
               static_cast<long long>(r.rounds), results.text_source.c_str(),
               GroupThousands(results.text_bytes).c_str(), results.cpus);
  std::fprintf(file,
               "# gnuplot -e \"datafile='%s'; outfile='threads.png'\" bench/threads_chart.gp\n",
               path.c_str());
  std::fprintf(file, "# index 0: threads, tesserine_decompress_using ms\n");
  for (const ContextMedian& c : r.contexts) std::fprintf(file, "%u %.4f\n", c.threads, c.time.ms);
  // The last data row ended its own line, so these two newlines make two blank lines, which is how
  // gnuplot separates the data sets it selects by `index`. With only one, the named rows would not
  // form index 1.
  std::fprintf(file,
               "\n\n# index 1, in this order: gather floor, memcpy, LZ4_decompress_safe, "
               "ZSTD_decompress, tesserine_decompress (one thread)\n");
  std::fprintf(file, "floor %.4f\nmemcpy %.4f\nlz4 %.4f\nzstd %.4f\none_call %.4f\n",
               r.gather_floor.ms, r.memcpy.ms, r.lz4.ms, r.zstd.ms, r.one_thread.ms);
  // fclose writes out what stdio still holds in its buffer, so an error at that late step also
  // returns false, and main then exits with 1.
  const bool written = std::fclose(file) == 0;
  if (!written) std::fprintf(stderr, "tesserine_peers: can't write %s\n", path.c_str());
  return written;
}

}  // namespace tesserine_bench
