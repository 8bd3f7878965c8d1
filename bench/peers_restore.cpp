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
//   zstd         ZSTD_decompress of ZSTD_compress's data at level 3;
//   zstd long    ZSTD_decompressDCtx of level 3 data made with the long
//                window (ZSTD_c_windowLog 27 and long-distance matching),
//                which finds repeats further back than level 3's window;
//   chunks<W>    for every W a context is timed at, on a worker set of W
//                threads: LZ4 and zstd of the text cut into 4 x W
//                independent chunks, decoded side by side, and a parallel
//                memcpy of the same chunks (peers_chunks.h).
//
// Every contender starts from caches that hold none of its data
// (EvictCaches): the contexts, timed one after the other on the same
// container, would otherwise find the pool warm from the one before.
// Each round times every contender once, in an order of its own
// (TimeShuffled) so that none always runs after the same other; every result is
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
#include "peers_chunks.h"
#include "peers_report.h"
#include "rebuild_loops.h"
#include "tesserine.h"

namespace tesserine_bench {
namespace {

constexpr int kZstdLevel = 3;
constexpr int kZstdLongWindowLog = 27;

// The contenders of the fixed part, in their order in a round; the
// contexts follow them, and then kChunkedKinds chunked contenders for each
// context's size.
enum RestoreContender : std::size_t {
  kFloor,
  kMemcpy,
  kDecompress,
  kLz4,
  kZstd,
  kZstdLong,
  kFirstContext
};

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

// Level 3 with the long window, in one call on one thread.
WarmBuffer ZstdLongDataOf(const BenchInputs& inputs, std::size_t* size) {
  WarmBuffer data(ZSTD_compressBound(inputs.text_size));
  ZSTD_CCtx* context = ZSTD_createCCtx();
  if (context == nullptr) StopBench("ZSTD_createCCtx failed");
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kZstdLevel);
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, kZstdLongWindowLog);
  ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1);
  const std::size_t made =
      ZSTD_compress2(context, data.data(), data.size(), inputs.text.data(), inputs.text_size);
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(made))
    StopBench(std::string("ZSTD_compress2 with the long window failed: ") +
              ZSTD_getErrorName(made));
  *size = made;
  return data;
}

ZSTD_DCtx* ZstdLongDecoder() {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) StopBench("ZSTD_createDCtx failed");
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, kZstdLongWindowLog);
  return context;
}

// The buffers and contexts of every contender, made once for the run.
class RestoreRoom {
 public:
  explicit RestoreRoom(const BenchInputs& inputs)
      : inputs_(inputs),
        gather_(ViewOfContainer(inputs.container.data(), inputs.container_size)),
        copy_from_(inputs.text_size),
        lz4_data_(Lz4DataOf(inputs, &lz4_size_)),
        zstd_data_(ZstdDataOf(inputs, &zstd_size_)),
        zstd_long_data_(ZstdLongDataOf(inputs, &zstd_long_size_)),
        zstd_long_decoder_(ZstdLongDecoder()) {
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
    for (const ContextSize& size : sizes_) chunked_.push_back(MakeChunkedPeers(inputs, size));
    for (std::size_t k = 0; k < kChunkedKinds; ++k) chunked_out_.emplace_back(inputs.text_size);
    // A first round, untimed: the contexts' threads and the code paths
    // wake once before the figures begin.
    for (std::size_t c = 0; c < Contenders(); ++c) Time(c);
  }

  ~RestoreRoom() {
    for (tesserine_decompressor* context : contexts_) tesserine_free_decompressor(context);
    for (ChunkedPeers& peers : chunked_) FreeChunkedPeers(&peers);
    ZSTD_freeDCtx(zstd_long_decoder_);
  }
  RestoreRoom(const RestoreRoom&) = delete;
  RestoreRoom& operator=(const RestoreRoom&) = delete;

  std::size_t Contenders() const { return FirstChunked() + kChunkedKinds * chunked_.size(); }
  std::size_t FirstChunked() const { return kFirstContext + contexts_.size(); }
  const std::vector<ContextSize>& sizes() const { return sizes_; }
  std::int64_t pool_bytes() const { return PoolBytes(gather_); }
  const std::vector<ChunkedPeers>& chunked() const { return chunked_; }
  std::size_t lz4_size() const { return lz4_size_; }
  std::size_t zstd_size() const { return zstd_size_; }
  std::size_t zstd_long_size() const { return zstd_long_size_; }

  // The contender's call alone is timed; its result is checked after.
  double Time(std::size_t contender) {
    EvictCaches();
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

  // The chunked contender `c`: its worker set's peers, and its kind.
  ChunkedPeers& PeersOf(std::size_t c) { return chunked_[(c - FirstChunked()) / kChunkedKinds]; }
  static ChunkedKind KindOf(std::size_t c, std::size_t first) {
    return static_cast<ChunkedKind>((c - first) % kChunkedKinds);
  }

  void Run(std::size_t c) {
    const std::size_t n = inputs_.text_size;
    if (c >= FirstChunked()) {
      const ChunkedKind kind = KindOf(c, FirstChunked());
      RunChunked(&PeersOf(c), kind, copy_from_.data(), chunked_out_[kind].data());
      return;
    }
    const unsigned char* container = inputs_.container.data();
    switch (c) {
      case kFloor:
        // The sum is checked after the timing, so no load can be dropped.
        sum_ = GatherFloorSum(gather_);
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
      case kZstdLong:
        restored_ = ZSTD_decompressDCtx(zstd_long_decoder_, TextOf(c), n, zstd_long_data_.data(),
                                        zstd_long_size_);
        return;
      default:
        result_ = tesserine_decompress_using(contexts_[c - kFirstContext], container,
                                             inputs_.container_size, TextOf(c), n, &restored_);
        return;
    }
  }

  void Check(std::size_t c) {
    if (c >= FirstChunked()) {
      const ChunkedKind kind = KindOf(c, FirstChunked());
      CheckChunked(PeersOf(c), kind, chunked_out_[kind].data());
      return;
    }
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
      case kZstdLong:
        if (ZSTD_isError(restored_))
          StopBench(std::string("ZSTD_decompressDCtx (long window) failed: ") +
                    ZSTD_getErrorName(restored_));
        CheckRestoredText(TextOf(c), restored_, "ZSTD_decompressDCtx (long window)");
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
  std::size_t zstd_long_size_ = 0;
  WarmBuffer zstd_long_data_;
  ZSTD_DCtx* zstd_long_decoder_;
  std::vector<WarmBuffer> texts_;
  // One set of chunked peers per context size, and one output buffer per
  // kind of chunked contender, shared by the sizes (timed one at a time).
  std::vector<ChunkedPeers> chunked_;
  std::vector<WarmBuffer> chunked_out_;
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

// The chunked peers of context size `i`, beside the context's `context_ms`.
void ReportChunked(benchmark::State& state, const RestoreRoom& room, std::size_t i,
                   const std::vector<std::vector<double>>& seconds, double context_ms,
                   RestoreMedians* medians) {
  const ChunkedPeers& peers = room.chunked()[i];
  const std::size_t first = room.FirstChunked() + kChunkedKinds * i;
  ChunkedMedian chunked;
  chunked.threads = peers.threads;
  chunked.all_cpus = room.sizes()[i].requested == 0;
  chunked.chunks = static_cast<std::int64_t>(peers.chunks);
  chunked.lz4_bytes = static_cast<std::int64_t>(ChunkedBytes(peers, kLz4Chunks));
  chunked.zstd_bytes = static_cast<std::int64_t>(ChunkedBytes(peers, kZstdChunks));
  chunked.lz4 = TimingOf(seconds[first + kLz4Chunks]);
  chunked.zstd = TimingOf(seconds[first + kZstdChunks]);
  chunked.copy = TimingOf(seconds[first + kCopyChunks]);
  if (chunked.all_cpus) {
    state.counters["all_vs_lz4_chunks"] = context_ms / chunked.lz4.ms;
    state.counters["all_vs_memcpy_all"] = context_ms / chunked.copy.ms;
  }
  medians->chunked.push_back(chunked);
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
  medians.zstd_long = TimingOf(seconds[kZstdLong]);
  medians.container_bytes = static_cast<std::int64_t>(SharedInputs().container_size);
  medians.lz4_bytes = static_cast<std::int64_t>(room.lz4_size());
  medians.zstd_bytes = static_cast<std::int64_t>(room.zstd_size());
  medians.zstd_long_bytes = static_cast<std::int64_t>(room.zstd_long_size());
  for (std::size_t i = 0; i < room.sizes().size(); ++i) {
    const ContextSize& size = room.sizes()[i];
    const Timing time = TimingOf(seconds[kFirstContext + i]);
    medians.contexts.push_back({size.threads, size.requested == 0, time});
    state.counters[ContextCounterName(size)] = time.ms;
    ReportChunked(state, room, i, seconds, time.ms, &medians);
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
  const std::vector<std::vector<double>> seconds = TimeShuffled(
      state, room->Contenders(), kDecompress, [room](std::size_t c) { return room->Time(c); });
  ReportRestore(state, *room, seconds);
}

}  // namespace

void ReleaseRestoreRoom() { RestoreRoomSlot().reset(); }

BENCHMARK(BM_PeersRestore)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
