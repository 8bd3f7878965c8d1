// BM_PeersCompress: tesserine_compress beside tesserine_compress_using with
// contexts of the sizes BM_PeersRestore tries, on the benchmark text. Each
// contender writes a warm container buffer of its own; each context is
// made once, and compresses once untimed so that its working memory (8
// bytes per byte of text, kept by the context) is taken and written before
// the rounds. tesserine_compress takes and frees its own working memory on
// every call, as its callers see it.
//
// A compression of a large text takes seconds, so the benchmark runs a few
// rounds only, every contender once a round, the first moved on by one
// every round. Every container is checked, outside the timing, to be the
// bytes tesserine_compress made for the text. The time column is
// tesserine_compress's; the counters are the medians (_ms) and each
// context's ratio to tesserine_compress (using<W>_vs_one).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_support.h"
#include "peers_report.h"
#include "peers_restore.h"
#include "tesserine.h"

namespace tesserine_bench {
namespace {

constexpr int kCompressRounds = 3;
constexpr std::size_t kOneCall = 0;  // the contender tesserine_compress; the contexts follow

class CompressRoom {
 public:
  explicit CompressRoom(const BenchInputs& inputs) : inputs_(inputs) {
    const std::size_t bound = tesserine_compress_bound(inputs.text_size);
    containers_.emplace_back(bound);
    for (const ContextSize& size : ContextSizesTried()) {
      tesserine_compressor* context = tesserine_alloc_compressor(size.requested);
      if (context == nullptr) StopBench("tesserine_alloc_compressor failed");
      contexts_.push_back(context);
      sizes_.push_back(size);
      containers_.emplace_back(bound);
    }
    for (std::size_t c = 0; c < Contenders(); ++c) Time(c);  // a first round, untimed
  }

  ~CompressRoom() {
    for (tesserine_compressor* context : contexts_) tesserine_free_compressor(context);
  }
  CompressRoom(const CompressRoom&) = delete;
  CompressRoom& operator=(const CompressRoom&) = delete;

  std::size_t Contenders() const { return 1 + contexts_.size(); }
  const std::vector<ContextSize>& sizes() const { return sizes_; }

  double Time(std::size_t c) {
    WarmBuffer& container = containers_[c];
    std::size_t made = 0;
    const BenchClock::time_point start = BenchClock::now();
    const tesserine_result result =
        c == kOneCall
            ? tesserine_compress(inputs_.text.data(), inputs_.text_size, container.data(),
                                 container.size(), &made)
            : tesserine_compress_using(contexts_[c - 1], inputs_.text.data(), inputs_.text_size,
                                       container.data(), container.size(), &made);
    benchmark::ClobberMemory();
    const double seconds = SecondsBetween(start, BenchClock::now());
    const std::string who = c == kOneCall ? std::string("tesserine_compress")
                                          : "tesserine_compress_using (" +
                                                std::to_string(sizes_[c - 1].threads) + " threads)";
    if (result != TESSERINE_SUCCESS)
      StopBench(who + " failed: " + tesserine_result_message(result));
    CheckSameContainer(container.data(), made, who);
    return seconds;
  }

 private:
  const BenchInputs& inputs_;
  std::vector<WarmBuffer> containers_;  // one per contender
  std::vector<tesserine_compressor*> contexts_;
  std::vector<ContextSize> sizes_;
};

void ReportCompress(benchmark::State& state, const CompressRoom& room,
                    const std::vector<std::vector<double>>& seconds) {
  CompressMedians medians;
  medians.rounds = static_cast<std::int64_t>(state.iterations());
  medians.one_thread = TimingOf(seconds[kOneCall]);
  state.counters["compress_ms"] = medians.one_thread.ms;
  for (std::size_t i = 0; i < room.sizes().size(); ++i) {
    const ContextSize& size = room.sizes()[i];
    const Timing time = TimingOf(seconds[1 + i]);
    medians.contexts.push_back({size.threads, size.requested == 0, time});
    const std::string name = "using" + std::to_string(size.threads);
    state.counters[name + "_ms"] = time.ms;
    state.counters[name + "_vs_one"] = time.ms / medians.one_thread.ms;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(SharedInputs().text_size));
  SharedPeersResults().compress = medians;
}

void BM_PeersCompress(benchmark::State& state) {
  const BenchInputs* const inputs = InputsOrSkip(state);
  if (inputs == nullptr) return;
  ReleaseRestoreRoom();
  CompressRoom room(*inputs);
  const std::vector<std::vector<double>> seconds = TimeInRotation(
      state, room.Contenders(), kOneCall, [&room](std::size_t c) { return room.Time(c); });
  ReportCompress(state, room, seconds);
}

}  // namespace

BENCHMARK(BM_PeersCompress)
    ->Iterations(kCompressRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
