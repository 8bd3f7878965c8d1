/*
 * Turns the timings and byte counts collected in one RangesResults into plain text tables, then
 * judges them against fixed goals. SharedRangesResults owns the single instance, and
 * PrintRangesTables prints a header and four sections from whatever results it is handed. A count
 * of zero marks a part that did not run, and the sections leave such parts out, so a partial run
 * still prints a usable report. Times stay in milliseconds in the results and are converted only
 * while printing.
 */
#include "ranges_report.h"

#include "bench_support.h"

namespace tesserine_bench {
namespace {

// The goals, medians against medians on every text.
constexpr double kLz4At4K = 0.25;     // a 4 KiB read against LZ4's 64 KiB frames
constexpr double kZstdAt4K = 0.1;     // a 4 KiB read against zstd's 64 KiB frames
constexpr double kLz4At64 = 0.05;     // a 64-byte read against LZ4's 64 KiB frames
constexpr double kWholePerByte = 1.3;  // a 1 MiB range's time per byte against the whole restore's

// These must follow the order of kReadSizes: after a reorder there, the goals below would judge
// another size under the old label.
constexpr std::size_t k4K = 1;  // kReadSizes' indexes
constexpr std::size_t k64 = 0;
constexpr std::size_t k1M = 2;

// The shifts drop any remainder, so 1536 would read "1 KiB"; the sizes in kReadSizes are exact
// powers of two and lose nothing.
std::string ReadSizeName(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20)) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " B";
}

// Meeting the goal exactly counts as holding. A miss is given relative to the goal, not as a
// difference: 0.3 against 0.25 is 100 * (1.2 - 1), "MISSES by 20.0%".
std::string Verdict(double value, double goal) {
  if (value <= goal) return "holds";
  char text[64];
  std::snprintf(text, sizeof text, "MISSES by %.1f%%", 100.0 * (value / goal - 1.0));
  return text;
}

void PrintGoalRow(std::FILE* out, const char* name, double ratio, double goal) {
  std::fprintf(out, "  %-58s %8.3f   <= %-6.3g %s\n", name, ratio, goal,
               Verdict(ratio, goal).c_str());
}

void PrintReadMedians(std::FILE* out, const RangesResults& r) {
  std::fprintf(out, "Reads at random offsets, the same for every contender (median us per read;"
                    " fastest and slowest beside):\n");
  std::fprintf(out, "  %-8s %-44s %10s %10s %10s %9s\n", "read", "contender", "median", "fastest",
               "slowest", "reads");
  for (std::size_t s = 0; s < kReadSizeCount; ++s) {
    const ReadMedians& m = r.sizes[s];
    // A size that did not run has only default timings, which would print as if they were
    // measurements.
    if (m.reads == 0) continue;
    for (std::size_t c = 0; c < kRangeContenders; ++c) {
      const Timing& t = m.per_read[c];
      // The size is named on its first row only, so the rows of one size read as a group. The
      // factor 1e3 turns ms into us: 0.0042 ms prints as 4.200.
      std::fprintf(out, "  %-8s %-44s %10.3f %10.3f %10.3f %9lld\n",
                   c == 0 ? ReadSizeName(kReadSizes[s]).c_str() : "",
                   ContenderName(static_cast<RangeContender>(c)), 1e3 * t.ms, 1e3 * t.fastest_ms,
                   1e3 * t.slowest_ms, static_cast<long long>(m.reads));
    }
  }
}

void PrintSizes(std::FILE* out, const RangesResults& r) {
  if (r.container_bytes == 0) return;  // no benchmark ran
  std::fprintf(out, "\nStored bytes against the text's %s:\n",
               GroupThousands(r.run.text_bytes).c_str());
  const auto row = [&](const char* name, std::int64_t bytes) {
    std::fprintf(out, "  %-44s %14s %8.3f\n", name, GroupThousands(bytes).c_str(),
                 static_cast<double>(bytes) / static_cast<double>(r.run.text_bytes));
  };
  row("Tesserine container", r.container_bytes);
  // Starts past the two Tesserine contenders, which read the same container and share the row
  // above. This relies on the enum keeping them ahead of the framed ones.
  for (std::size_t c = kLz4Frames64K; c < kRangeContenders; ++c)
    row(ContenderName(static_cast<RangeContender>(c)), r.frame_bytes[c]);
}

// ns per byte of a time in ms over `bytes`.
double NsPerByte(double ms, double bytes) { return 1e6 * ms / bytes; }

void PrintPerByte(std::FILE* out, const RangesResults& r) {
  const ReadMedians& mib = r.sizes[k1M];
  // Both sides of the ratio are needed, and a missing one would leave nothing meaningful to divide
  // by.
  if (r.whole_rounds == 0 || mib.reads == 0) return;
  const double n = static_cast<double>(r.run.text_bytes);
  const double range = static_cast<double>(kReadSizes[k1M]);
  // Dividing by the length makes a whole restore comparable with a 1 MiB range: 2 ms over 1048576
  // bytes is about 1.907 ns per byte. Each range is paired with the whole restore that uses the
  // same threads.
  const double whole_one = NsPerByte(r.whole_one_thread.ms, n);
  const double whole_all = NsPerByte(r.whole_all_cpus.ms, n);
  const double range_one = NsPerByte(mib.per_read[kRangeOneCall].ms, range);
  const double range_all = NsPerByte(mib.per_read[kRangeAllCpus].ms, range);
  std::fprintf(out, "\nTime per byte, ns (whole restores: %lld rounds):\n",
               static_cast<long long>(r.whole_rounds));
  std::fprintf(out, "  %-26s %12s %12s %8s\n", "", "whole text", "1 MiB range", "ratio");
  std::fprintf(out, "  %-26s %12.4f %12.4f %8.3f\n", "one thread", whole_one, range_one,
               range_one / whole_one);
  std::fprintf(out, "  %-26s %12.4f %12.4f %8.3f\n", "a context of every CPU", whole_all,
               range_all, range_all / whole_all);
}

// Each ratio divides one median by another; it is not the median of per-read ratios. Only the 64
// KiB frames have goals, so the 4 KiB frames appear in the read table alone.
void PrintGoals(std::FILE* out, const RangesResults& r) {
  std::fprintf(out, "\nGoals (medians):\n");
  const ReadMedians& k4 = r.sizes[k4K];
  if (k4.reads > 0) {
    const double t = k4.per_read[kRangeOneCall].ms;
    PrintGoalRow(out, "4 KiB read / LZ4 64 KiB frames", t / k4.per_read[kLz4Frames64K].ms,
                 kLz4At4K);
    PrintGoalRow(out, "4 KiB read / zstd -3 64 KiB frames", t / k4.per_read[kZstdFrames64K].ms,
                 kZstdAt4K);
  }
  const ReadMedians& b64 = r.sizes[k64];
  if (b64.reads > 0)
    PrintGoalRow(out, "64 B read / LZ4 64 KiB frames",
                 b64.per_read[kRangeOneCall].ms / b64.per_read[kLz4Frames64K].ms, kLz4At64);
  const ReadMedians& mib = r.sizes[k1M];
  if (r.whole_rounds > 0 && mib.reads > 0) {
    const double n = static_cast<double>(r.run.text_bytes);
    const double range = static_cast<double>(kReadSizes[k1M]);
    // Both sides are ms per byte, so the unit cancels without NsPerByte. With a 40 MiB text
    // restored in 16 ms and a 1 MiB range read in 0.5 ms, that is 0.5 against 0.4 per MiB, a ratio
    // of 1.25, which holds against 1.3.
    PrintGoalRow(out, "1 MiB range per byte / whole restore per byte, one thread",
                 (mib.per_read[kRangeOneCall].ms / range) / (r.whole_one_thread.ms / n),
                 kWholePerByte);
    PrintGoalRow(out, "1 MiB range per byte / whole restore per byte, every CPU",
                 (mib.per_read[kRangeAllCpus].ms / range) / (r.whole_all_cpus.ms / n),
                 kWholePerByte);
  }
}

}  // namespace

// There is no default case, so a compiler that warns about unhandled enumerators can point here
// when a contender is added. Names longer than 44 characters would push the table's columns out of
// line.
const char* ContenderName(RangeContender contender) {
  switch (contender) {
    case kRangeOneCall: return "tesserine_decompress_range";
    case kRangeAllCpus: return "tesserine_decompress_range_using, every CPU";
    case kLz4Frames64K: return "LZ4, 64 KiB frames";
    case kLz4Frames4K: return "LZ4, 4 KiB frames";
    case kZstdFrames64K: return "zstd -3, 64 KiB frames";
    case kZstdFrames4K: return "zstd -3, 4 KiB frames";
    // The count is not a contender; it is listed to complete the switch and falls through to the
    // "?" below.
    case kRangeContenders: break;
  }
  return "?";
}

// Keep the keys distinct, or two contenders could not be told apart among the counters.
const char* ContenderKey(RangeContender contender) {
  switch (contender) {
    case kRangeOneCall: return "range";
    case kRangeAllCpus: return "range_all_cpus";
    case kLz4Frames64K: return "lz4_64k";
    case kLz4Frames4K: return "lz4_4k";
    case kZstdFrames64K: return "zstd_64k";
    case kZstdFrames4K: return "zstd_4k";
    case kRangeContenders: break;
  }
  return "?";
}

// Constructed on the first call and kept until the program exits. The language guards that
// construction against concurrent first calls, but not later writes to the fields.
RangesResults& SharedRangesResults() {
  static RangesResults results;
  return results;
}

void PrintRangesTables(std::FILE* out, const RangesResults& results) {
  std::fprintf(out,
               "\ntesserine_ranges: %u CPUs in this process's affinity mask; text %s, %s bytes\n\n",
               results.run.cpus, results.run.text_source.c_str(),
               GroupThousands(results.run.text_bytes).c_str());
  PrintReadMedians(out, results);
  PrintSizes(out, results);
  PrintPerByte(out, results);
  PrintGoals(out, results);
  // Pushes the tables out of the stdio buffer now, so they do not wait for a later flush or the
  // stream's closing.
  std::fflush(out);
}

}  // namespace tesserine_bench
