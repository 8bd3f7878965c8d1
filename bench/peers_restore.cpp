// BM_PeersRestore: Tesserine's restore beside its floors and two fast
// peers, on the benchmark text, every contender on warm buffers of its own
// (each written once before any timing, from AllocateLargeBuffer as the
// program takes them):
//
//   floor        the gather floor over the container where the caller holds
//                it (GatherFloorSum of rebuild_loops.h), its sum checked;
//   memcpy       the N bytes of the text from one buffer to another;
//   decompress   tesserine_decompress, on the calling thread;
//   using<W>     tesserine_decompress_using with a context of W threads,
//                made once before the rounds; W is 1, 2, 4 and 8 below the
//                CPU count, then every CPU (a context made with 0);
//   lz4          LZ4_decompress_safe of LZ4_compress_default's data;
//   zstd         ZSTD_decompress of ZSTD_compress's data at level 3.
//
// Each round times every contender once, the first moved on by one every
// round so that none always runs after the same other; every result is
// checked after its call, outside the timing, and a wrong one stops the
// run. The time column is tesserine_decompress's; the counters are every
// contender's median (_ms) and the main ratios of the medians. The full
// table of ratios and goals is printed after the run (peers_report.h).

#include "peers_restore.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zstd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_support.h"
#include "peers_report.h"
#include "rebuild_loops.h"
#include "tesserine.h"

namespace tesserine_bench {
namespace {

constexpr int kZstdLevel = 3;

// The contenders of the fixed part, in their order in a round; the
// contexts follow them.
enum RestoreContender : std::size_t { kFloor, kMemcpy, kDecompress, kLz4, kZstd, kFirstContext };

WarmBuffer Lz4DataOf(const BenchInputs& inputs, std::size_t* size) {
  const int text_size = static_cast<int>(inputs.text_size);
  WarmBuffer data(static_cast<std::size_t>(LZ4_compressBound(text_size)));
  const int made = LZ4_compress_default(reinterpret_cast<const char*>(inputs.text.data()),
                                        reinterpret_cast<char*>(data.data()), text_size,
                                        static_cast<int>(data.size()));
  if (made <= 0) StopBench("LZ4_compress_default failed");
  *size = static_cast<std::size_t>(made);
  return data;
}

WarmBuffer ZstdDataOf(const BenchInputs& inputs, std::size_t* size) {
  WarmBuffer data(ZSTD_compressBound(inputs.text_size));
  const std::size_t made =
      ZSTD_compress(data.data(), data.size(), inputs.text.data(), inputs.text_size, kZstdLevel);
  if (ZSTD_isError(made))
    StopBench(std::string("ZSTD_compress failed: ") + ZSTD_getErrorName(made));
  *size = made;
  return data;
}

// The buffers and contexts of every contender, made once for the run.
class RestoreRoom {
 public:
  explicit RestoreRoom(const BenchInputs& inputs)
      : inputs_(inputs),
        gather_(ViewOfContainer(inputs.container.data(), inputs.container_size)),
        copy_from_(inputs.text_size),
        lz4_data_(Lz4DataOf(inputs, &lz4_size_)),
        zstd_data_(ZstdDataOf(inputs, &zstd_size_)) {
    std::memcpy(copy_from_.data(), inputs.text.data(), inputs.text_size);
    expected_sum_ = PlainGatherSum(gather_);
    for (std::size_t c = kMemcpy; c < kFirstContext; ++c) texts_.emplace_back(inputs.text_size);
    for (const ContextSize& size : ContextSizesTried()) {
      tesserine_decompressor* context = tesserine_alloc_decompressor(size.requested);
      if (context == nullptr) StopBench("tesserine_alloc_decompressor failed");
      contexts_.push_back(context);
      sizes_.push_back(size);
      texts_.emplace_back(inputs.text_size);
    }
    // A first round, untimed: the contexts' threads and the code paths
    // wake once before the figures begin.
    for (std::size_t c = 0; c < Contenders(); ++c) Time(c);
  }

  ~RestoreRoom() {
    for (tesserine_decompressor* context : contexts_) tesserine_free_decompressor(context);
  }
  RestoreRoom(const RestoreRoom&) = delete;
  RestoreRoom& operator=(const RestoreRoom&) = delete;

  std::size_t Contenders() const { return kFirstContext + contexts_.size(); }
  const std::vector<ContextSize>& sizes() const { return sizes_; }
  std::int64_t pool_bytes() const { return PoolBytes(gather_); }

  // The contender's call alone is timed; its result is checked after.
  double Time(std::size_t contender) {
    const BenchClock::time_point start = BenchClock::now();
    Run(contender);
    benchmark::ClobberMemory();
    const double seconds = SecondsBetween(start, BenchClock::now());
    Check(contender);
    return seconds;
  }

 private:
  // The buffer contender `c` writes: texts_ holds memcpy's, then one per
  // restore.
  unsigned char* TextOf(std::size_t c) { return texts_[c - kMemcpy].data(); }

  void Run(std::size_t c) {
    const std::size_t n = inputs_.text_size;
    const unsigned char* container = inputs_.container.data();
    switch (c) {
      case kFloor:
        sum_ = GatherFloorSum(gather_);
        benchmark::DoNotOptimize(sum_);
        return;
      case kMemcpy:
        std::memcpy(TextOf(c), copy_from_.data(), n);
        restored_ = n;
        return;
      case kDecompress:
        result_ = tesserine_decompress(container, inputs_.container_size, TextOf(c), n, &restored_);
        return;
      case kLz4:
        lz4_restored_ = LZ4_decompress_safe(reinterpret_cast<const char*>(lz4_data_.data()),
                                            reinterpret_cast<char*>(TextOf(c)),
                                            static_cast<int>(lz4_size_), static_cast<int>(n));
        return;
      case kZstd:
        restored_ = ZSTD_decompress(TextOf(c), n, zstd_data_.data(), zstd_size_);
        return;
      default:
        result_ = tesserine_decompress_using(contexts_[c - kFirstContext], container,
                                             inputs_.container_size, TextOf(c), n, &restored_);
        return;
    }
  }

  void Check(std::size_t c) {
    switch (c) {
      case kFloor:
        if (sum_ != expected_sum_) StopBench("the gather floor summed other entries");
        return;
      case kMemcpy:
        CheckRestoredText(TextOf(c), restored_, "memcpy");
        return;
      case kLz4:
        if (lz4_restored_ < 0) StopBench("LZ4_decompress_safe refused its data");
        CheckRestoredText(TextOf(c), static_cast<std::size_t>(lz4_restored_),
                          "LZ4_decompress_safe");
        return;
      case kZstd:
        if (ZSTD_isError(restored_))
          StopBench(std::string("ZSTD_decompress failed: ") + ZSTD_getErrorName(restored_));
        CheckRestoredText(TextOf(c), restored_, "ZSTD_decompress");
        return;
      default: {
        const std::string who =
            c == kDecompress ? std::string("tesserine_decompress")
                             : "tesserine_decompress_using (" +
                                   std::to_string(sizes_[c - kFirstContext].threads) + " threads)";
        if (result_ != TESSERINE_SUCCESS)
          StopBench(who + " failed: " + tesserine_result_message(result_));
        CheckRestoredText(TextOf(c), restored_, who);
        return;
      }
    }
  }

  const BenchInputs& inputs_;
  PayloadView gather_;
  WarmBuffer copy_from_;
  std::size_t lz4_size_ = 0;
  WarmBuffer lz4_data_;
  std::size_t zstd_size_ = 0;
  WarmBuffer zstd_data_;
  std::vector<WarmBuffer> texts_;
  std::vector<tesserine_decompressor*> contexts_;
  std::vector<ContextSize> sizes_;
  std::uint64_t expected_sum_ = 0;
  std::uint64_t sum_ = 0;
  tesserine_result result_ = TESSERINE_SUCCESS;
  std::size_t restored_ = 0;
  int lz4_restored_ = 0;
};

std::unique_ptr<RestoreRoom>& RestoreRoomSlot() {
  static std::unique_ptr<RestoreRoom> room;
  return room;
}

RestoreRoom* RestoreRoomOrSkip(benchmark::State& state) {
  const BenchInputs* const inputs = InputsOrSkip(state);
  if (inputs == nullptr) return nullptr;
  std::unique_ptr<RestoreRoom>& room = RestoreRoomSlot();
  if (room == nullptr) room = std::make_unique<RestoreRoom>(*inputs);
  return room.get();
}

std::string ContextCounterName(const ContextSize& size) {
  return "using" + std::to_string(size.threads) + "_ms";
}

void ReportRestore(benchmark::State& state, const RestoreRoom& room,
                   const std::vector<std::vector<double>>& seconds) {
  RestoreMedians medians;
  medians.rounds = static_cast<std::int64_t>(state.iterations());
  medians.gather_floor = TimingOf(seconds[kFloor]);
  medians.memcpy = TimingOf(seconds[kMemcpy]);
  medians.one_thread = TimingOf(seconds[kDecompress]);
  medians.lz4 = TimingOf(seconds[kLz4]);
  medians.zstd = TimingOf(seconds[kZstd]);
  for (std::size_t i = 0; i < room.sizes().size(); ++i) {
    const ContextSize& size = room.sizes()[i];
    const Timing time = TimingOf(seconds[kFirstContext + i]);
    medians.contexts.push_back({size.threads, size.requested == 0, time});
    state.counters[ContextCounterName(size)] = time.ms;
  }
  state.counters["floor_ms"] = medians.gather_floor.ms;
  state.counters["memcpy_ms"] = medians.memcpy.ms;
  state.counters["decompress_ms"] = medians.one_thread.ms;
  state.counters["lz4_ms"] = medians.lz4.ms;
  state.counters["zstd_ms"] = medians.zstd.ms;
  const double all = medians.contexts.back().time.ms;
  state.counters["all_vs_one"] = all / medians.one_thread.ms;
  state.counters["all_vs_lz4"] = all / medians.lz4.ms;
  state.counters["one_vs_floor"] = medians.one_thread.ms / medians.gather_floor.ms;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(SharedInputs().text_size));
  state.SetLabel(PoolLabel(room.pool_bytes()));
  SharedPeersResults().restore = medians;
}

void BM_PeersRestore(benchmark::State& state) {
  RestoreRoom* const room = RestoreRoomOrSkip(state);
  if (room == nullptr) return;
  const std::vector<std::vector<double>> seconds = TimeInRotation(
      state, room->Contenders(), kDecompress, [room](std::size_t c) { return room->Time(c); });
  ReportRestore(state, *room, seconds);
}

}  // namespace

void ReleaseRestoreRoom() { RestoreRoomSlot().reset(); }

BENCHMARK(BM_PeersRestore)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
