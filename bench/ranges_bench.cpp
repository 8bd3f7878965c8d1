// tesserine_ranges: reads of a range of the benchmark text at random
// offsets, as a reader of lines or records makes them, by every contender
// from the same offsets:
//
//   tesserine_decompress_range        on the calling thread;
//   tesserine_decompress_range_using  on a context of every CPU, made once;
//   LZ4 and zstd -3 in frames         the text in independent frames of
//                                     64 KiB and of 4 KiB, each read
//                                     decoding the frames that cover it
//                                     (ranges_frames.h).
//
// BM_RangeReads/<bytes> reads 64 bytes, 4 KiB or 1 MiB: each round takes
// the next batch of offsets from a list drawn once per size from a fixed
// seed, and every contender reads a whole batch, the first contender moved
// on by one every round (the context's batch lies half the list further
// on: see FirstOffsetOf). Each read is timed on its own and checked
// against the text after its timing; a wrong one stops the run. The time
// column is tesserine_decompress_range's batch; the counters are every
// contender's median per read, in microseconds.
//
// BM_WholeRestore times tesserine_decompress and tesserine_decompress_using
// on a context of every CPU, in turns, for the whole restore's time per
// byte beside the range's. The table of medians and goals follows the runs
// (ranges_report.h).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_support.h"
#include "bench_text.h"
#include "ranges_frames.h"
#include "ranges_report.h"
#include "tesserine.h"

namespace tesserine_bench {
namespace {

// Offsets drawn once per read size, then taken in turn, a batch a round.
constexpr std::size_t kSmallReadOffsets = 20000;
constexpr std::size_t kLargeReadOffsets = 200;
constexpr std::uint64_t kOffsetSeed = 0x5EED0FF5E7ULL;
// Reads per contender in a round: enough that a round outlasts the
// clock's grain, few enough that a short run has several rounds.
constexpr std::size_t kSmallReadsPerRound = 200;
constexpr std::size_t kLargeReadsPerRound = 4;
constexpr std::size_t kLargeRead = std::size_t{1} << 20;

std::size_t ReadsPerRound(std::size_t bytes) {
  return bytes >= kLargeRead ? kLargeReadsPerRound : kSmallReadsPerRound;
}

std::size_t OffsetCount(std::size_t bytes) {
  return bytes >= kLargeRead ? kLargeReadOffsets : kSmallReadOffsets;
}

// Where in the offsets `contender` starts. The two Tesserine contenders
// read the one container: the context's starts half the list further on,
// so that it never reads an offset while the caches still hold what the
// one-call read of it left there. Over whole passes of the list every
// contender reads every offset equally often.
std::size_t FirstOffsetOf(RangeContender contender, std::size_t offsets) {
  return contender == kRangeAllCpus ? offsets / 2 : 0;
}

std::size_t ReadSizeIndex(std::size_t bytes) {
  for (std::size_t s = 0; s < kReadSizeCount; ++s)
    if (kReadSizes[s] == bytes) return s;
  StopBench("a read size the report has no row for");
}

// Every contender's data and buffers, made once for the run.
class RangeRoom {
 public:
  explicit RangeRoom(const BenchInputs& inputs)
      : inputs_(inputs),
        context_(tesserine_alloc_decompressor(0)),
        out_(kLargeRead),
        whole_(inputs.text_size) {
    if (context_ == nullptr) StopBench("tesserine_alloc_decompressor(0) failed");
    frames_[kLz4Frames64K] = MakeFramedText(inputs, FrameCodec::kLz4, 64 << 10);
    frames_[kLz4Frames4K] = MakeFramedText(inputs, FrameCodec::kLz4, 4 << 10);
    frames_[kZstdFrames64K] = MakeFramedText(inputs, FrameCodec::kZstd, 64 << 10);
    frames_[kZstdFrames4K] = MakeFramedText(inputs, FrameCodec::kZstd, 4 << 10);
    RangesResults& results = SharedRangesResults();
    results.container_bytes = static_cast<std::int64_t>(inputs.container_size);
    for (std::size_t c = kLz4Frames64K; c < kRangeContenders; ++c)
      results.frame_bytes[c] = static_cast<std::int64_t>(FramedBytes(frames_[c]));
  }
  ~RangeRoom() {
    for (FramedText& framed : frames_) FreeFramedText(&framed);
    tesserine_free_decompressor(context_);
  }
  RangeRoom(const RangeRoom&) = delete;
  RangeRoom& operator=(const RangeRoom&) = delete;

  // The offsets of reads of `bytes`, the same for every contender.
  const std::vector<std::size_t>& OffsetsFor(std::size_t bytes) {
    std::vector<std::size_t>& offsets = offsets_[ReadSizeIndex(bytes)];
    if (!offsets.empty()) return offsets;
    std::uint64_t state = kOffsetSeed ^ bytes;
    const std::size_t starts = inputs_.text_size - bytes + 1;
    for (std::size_t i = 0; i < OffsetCount(bytes); ++i)
      offsets.push_back(static_cast<std::size_t>(NextRandom(&state) % starts));
    return offsets;
  }

  // One read by `contender`, timed; the bytes are checked after the clock
  // stops.
  double TimeRead(RangeContender contender, std::size_t offset, std::size_t bytes) {
    const BenchClock::time_point start = BenchClock::now();
    const bool read = Read(contender, offset, bytes);
    const double seconds = SecondsBetween(start, BenchClock::now());
    if (!read || std::memcmp(out_.data(), inputs_.text.data() + offset, bytes) != 0)
      StopBench(std::string(ContenderName(contender)) + " read other bytes than the text's at " +
                GroupThousands(static_cast<std::int64_t>(offset)));
    return seconds;
  }

  // One whole restore, on the calling thread or on every CPU, timed and
  // checked.
  double TimeWholeRestore(bool all_cpus) {
    std::size_t size = 0;
    const BenchClock::time_point start = BenchClock::now();
    const tesserine_result result =
        all_cpus ? tesserine_decompress_using(context_, inputs_.container.data(),
                                              inputs_.container_size, whole_.data(),
                                              whole_.size(), &size)
                 : tesserine_decompress(inputs_.container.data(), inputs_.container_size,
                                        whole_.data(), whole_.size(), &size);
    const double seconds = SecondsBetween(start, BenchClock::now());
    if (result != TESSERINE_SUCCESS) StopBench(tesserine_result_message(result));
    CheckRestoredText(whole_.data(), size,
                      all_cpus ? "tesserine_decompress_using" : "tesserine_decompress");
    return seconds;
  }

 private:
  bool Read(RangeContender contender, std::size_t offset, std::size_t bytes) {
    switch (contender) {
      case kRangeOneCall:
        return tesserine_decompress_range(inputs_.container.data(), inputs_.container_size,
                                          offset, bytes, out_.data(), bytes) == TESSERINE_SUCCESS;
      case kRangeAllCpus:
        return tesserine_decompress_range_using(context_, inputs_.container.data(),
                                                inputs_.container_size, offset, bytes,
                                                out_.data(), bytes) == TESSERINE_SUCCESS;
      case kRangeContenders: return false;
      default: return ReadFramedRange(&frames_[contender], offset, bytes, out_.data());
    }
  }

  const BenchInputs& inputs_;
  tesserine_decompressor* context_;
  WarmBuffer out_;    // every read's bytes
  WarmBuffer whole_;  // the whole restores' text
  FramedText frames_[kRangeContenders];  // the framed contenders' alone
  std::vector<std::size_t> offsets_[kReadSizeCount];  // one list per read size
};

RangeRoom* SharedRoomOrSkip(benchmark::State& state) {
  const BenchInputs* inputs = InputsOrSkip(state);
  if (inputs == nullptr) return nullptr;
  static RangeRoom room(*inputs);
  return &room;
}

void BM_RangeReads(benchmark::State& state) {
  RangeRoom* room = SharedRoomOrSkip(state);
  if (room == nullptr) return;
  const auto bytes = static_cast<std::size_t>(state.range(0));
  if (bytes > SharedInputs().text_size) {
    state.SkipWithError("the text is shorter than the read");
    return;
  }
  const std::vector<std::size_t>& offsets = room->OffsetsFor(bytes);
  const std::size_t batch = ReadsPerRound(bytes);
  std::vector<std::vector<double>> per_read(kRangeContenders);
  std::size_t calls = 0;
  TimeInRotation(state, kRangeContenders, kRangeOneCall, [&](std::size_t c) {
    // Every contender of a round reads the round's batch.
    const std::size_t round = calls++ / kRangeContenders;
    const std::size_t from =
        round * batch + FirstOffsetOf(static_cast<RangeContender>(c), offsets.size());
    double sum = 0;
    for (std::size_t i = 0; i < batch; ++i) {
      const double seconds = room->TimeRead(static_cast<RangeContender>(c),
                                            offsets[(from + i) % offsets.size()], bytes);
      per_read[c].push_back(seconds);
      sum += seconds;
    }
    return sum;
  });
  ReadMedians& medians = SharedRangesResults().sizes[ReadSizeIndex(bytes)];
  medians.reads = static_cast<std::int64_t>(per_read[0].size());
  for (std::size_t c = 0; c < kRangeContenders; ++c) {
    medians.per_read[c] = TimingOf(per_read[c]);
    state.counters[std::string(ContenderKey(static_cast<RangeContender>(c))) + "_us"] =
        1e3 * medians.per_read[c].ms;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch * bytes));
}
BENCHMARK(BM_RangeReads)
    ->Arg(64)
    ->Arg(4096)
    ->Arg(std::int64_t{1} << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_WholeRestore(benchmark::State& state) {
  RangeRoom* room = SharedRoomOrSkip(state);
  if (room == nullptr) return;
  std::vector<double> one_thread, all_cpus;
  TimeInTurn(
      state,
      [&] {
        one_thread.push_back(room->TimeWholeRestore(false));
        return one_thread.back();
      },
      [&] {
        all_cpus.push_back(room->TimeWholeRestore(true));
        return all_cpus.back();
      });
  RangesResults& results = SharedRangesResults();
  results.whole_rounds = static_cast<std::int64_t>(one_thread.size());
  results.whole_one_thread = TimingOf(one_thread);
  results.whole_all_cpus = TimingOf(all_cpus);
  state.counters["one_thread_ms"] = results.whole_one_thread.ms;
  state.counters["all_cpus_ms"] = results.whole_all_cpus.ms;
}
BENCHMARK(BM_WholeRestore)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tesserine_bench

int main(int argc, char** argv) {
  if (!tesserine_bench::StartBenchmarkRun(&argc, argv)) return 1;
  tesserine_bench::RangesResults& results = tesserine_bench::SharedRangesResults();
  results.run = tesserine_bench::RunSelectedBenchmarks();
  tesserine_bench::PrintRangesTables(stdout, results);
  return 0;
}
