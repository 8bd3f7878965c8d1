// Where the parallel rebuild's time goes: the rebuild's slices on a worker
// set beside the floors that bound them and beside changes that might move
// it, all on the same workers and the benchmark text's payload (laid out
// with slack, rebuild_room.h), each round in an order of its own
// (TimeShuffled):
//
//   memcpy       the text copied in 4 x W slices side by side: the
//                bandwidth a restore could reach at best;
//   memset       the text's buffer written alone: the store side's floor;
//   library      tesserine_decompress_using on a context of W threads, to
//                show that the loop below is the one it runs;
//   core         RebuildText on the workers, over the laid-out payload;
//   gather<D>    the rebuild's pool loads alone (GatherBlocksAhead) on the
//                shipped slices, fetching D passes ahead: its random-access
//                floor, with no index check and no store;
//   shipped      the shipped loop (CopyBlocksWide) as the library runs it:
//                kSlicesPerWorker x W slices, fetching kPrefetchPasses ahead
//                for a pool above kFetchlessPoolBytes and nothing for one
//                at or below;
//   before       the loop as it was before these measurements: 4 x W
//                slices, 32 passes ahead whatever the pool;
//   fetch<D>     the shipped slices, D passes ahead whatever the pool;
//   slices1/4    the shipped distance, 1 x W and 4 x W slices;
//   streamed     the shipped loop into a small staging buffer, 64 blocks (R
//                cache lines) at a time, the lines then written with
//                non-temporal stores: the text neither passes through the
//                caches, evicting the pool, nor is read before it is written;
//   small_pages  the shipped loop over a copy of the payload on 4 KiB pages
//                (MADV_NOHUGEPAGE), where every other contender's payload
//                lies on huge pages where the kernel grants them, as a
//                caller's malloc or a mapped file may not;
//   moved_pool   from that small-page payload, the pool first copied on the
//                workers into a fresh buffer of huge pages, its allocation,
//                faults and copy timed, then the shipped loop.
//
// Every contender starts from caches holding none of its data
// (EvictCaches): on a pool about the cache's size, one that followed a
// contender reading the same pool would otherwise find it warm.
//
// Arguments: the worker count (0 for every CPU). Every output is checked
// after its round. The time column is shipped's; the counters are each
// contender's median in ms and its ratio to shipped's (_vs_shipped).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "bench_inputs.h"
#include "bench_support.h"
#include "decompressor/rebuild.h"
#include "decompressor/rebuild_tuning.h"
#include "decompressor/wide_copy.h"
#include "platform/large_buffer.h"
#include "platform/worker_threads.h"
#include "rebuild_loops.h"
#include "rebuild_room.h"
#include "tesserine.h"

namespace tesserine_bench {
namespace {

// The contenders that are not rebuilds by the loop of this file.
enum WallContender : std::size_t { kMemcpy, kMemset, kLibrary, kCore, kFirstGather };

// A gather floor: its fetch distance in passes.
struct GatherSetting {
  const char* name;
  std::size_t passes;
};
constexpr std::array<GatherSetting, 3> kGathers = {
    {{"gather0", 0}, {"gather64", 64}, {"gather128", 128}}};

// A rebuild by the loop: its fetch distance (kShippedPasses: the one the
// library takes for this pool), its slices per worker, whether it streams
// its stores past the caches, whether its payload lies on small pages.
constexpr std::size_t kShippedPasses = ~std::size_t{0};
struct LoopSetting {
  const char* name;
  std::size_t passes;
  std::size_t slices_per_worker;
  bool streamed;
  bool small_pages;
  bool pool_moved;  // the pool first copied onto huge pages, that copy timed
};
constexpr std::array<LoopSetting, 11> kLoops = {{
    {"shipped", kShippedPasses, tesserine::kSlicesPerWorker, false, false, false},
    {"before", 32, 4, false, false, false},  // the loop as it was before these measurements
    {"fetch0", 0, tesserine::kSlicesPerWorker, false, false, false},
    {"fetch32", 32, tesserine::kSlicesPerWorker, false, false, false},
    {"fetch64", 64, tesserine::kSlicesPerWorker, false, false, false},
    {"fetch128", 128, tesserine::kSlicesPerWorker, false, false, false},
    {"slices1", kShippedPasses, 1, false, false, false},
    {"slices4", kShippedPasses, 4, false, false, false},
    {"streamed", kShippedPasses, tesserine::kSlicesPerWorker, true, false, false},
    {"small_pages", kShippedPasses, tesserine::kSlicesPerWorker, false, true, false},
    {"moved_pool", kShippedPasses, tesserine::kSlicesPerWorker, false, true, true},
}};
constexpr std::size_t kFirstLoop = kFirstGather + kGathers.size();
constexpr std::size_t kWallContenders = kFirstLoop + kLoops.size();
constexpr std::size_t kShippedLoop = kFirstLoop;

std::string WallName(std::size_t c) {
  if (c >= kFirstLoop) return kLoops[c - kFirstLoop].name;
  if (c >= kFirstGather) return kGathers[c - kFirstGather].name;
  return c == kMemcpy ? "memcpy" : c == kMemset ? "memset" : c == kCore ? "core" : "library";
}

// 64 blocks of R bytes are R whole cache lines, whatever the order.
constexpr std::size_t kGroupBlocks = 64;
constexpr std::size_t kLineBytes = 64;

// The blocks first .. end - 1 of the view rebuilt into `text` (the whole
// text's buffer) by the shipped loop, the last block of the slice copied
// exactly so that no store passes into the next slice, which another
// thread writes.
template <std::size_t kOrder, std::size_t kPasses>
bool CopySlice(const PayloadView& view, std::size_t first, std::size_t end, unsigned char* text) {
  if (end == first) return true;
  const auto last_entry = static_cast<std::uint32_t>(view.entries - 1);
  if (!tesserine::CopyBlocksWide<kOrder, kPasses>(view.pool, last_entry, view.triads + 3 * first,
                                                  text + first * kOrder, end - 1 - first))
    return false;
  const std::uint32_t k = tesserine::LoadLittleEndian24(view.triads + 3 * (end - 1));
  if (k > last_entry) return false;
  std::memcpy(text + (end - 1) * kOrder, view.pool + std::size_t{k} * kOrder, kOrder);
  return true;
}

#if defined(__SSE2__)
// One group's R lines from `stage` to `to` (64-byte aligned), past the caches.
template <std::size_t kOrder>
inline void StreamLines(unsigned char* to, const unsigned char* stage) {
  for (std::size_t i = 0; i < kOrder * kLineBytes; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_load_si128(reinterpret_cast<const __m128i*>(stage + i)));
}

// The slice through a staging buffer: the blocks before the first line
// boundary and after the last whole group as in CopySlice, each group of
// 64 between them copied into the stage by the shipped passes (the pool
// entries fetched ahead across the groups) and streamed out.
template <std::size_t kOrder, std::size_t kPasses>
bool StreamSlice(const PayloadView& view, std::size_t first, std::size_t end,
                 unsigned char* text) {
  const auto last_entry = static_cast<std::uint32_t>(view.entries - 1);
  std::size_t head = 0;
  while (head < kGroupBlocks &&
         (reinterpret_cast<std::uintptr_t>(text + (first + head) * kOrder) % kLineBytes) != 0)
    ++head;
  const std::size_t blocks = end - first;
  if (head + kGroupBlocks > blocks) return CopySlice<kOrder, kPasses>(view, first, end, text);
  const std::size_t groups = (blocks - head) / kGroupBlocks;
  if (!tesserine::CopyBlocksWide<kOrder, kPasses>(view.pool, last_entry, view.triads + 3 * first,
                                                  text + first * kOrder, head))
    return false;
  alignas(kLineBytes) unsigned char stage[kGroupBlocks * kOrder + tesserine::kWideCopyLength];
  const unsigned char* triad = view.triads + 3 * (first + head);
  const unsigned char* const prefetch_end = view.triads + 3 * end - 9 * kPasses;
  unsigned char* out = text + (first + head) * kOrder;
  for (std::size_t g = 0; g < groups; ++g, out += kGroupBlocks * kOrder) {
    std::size_t j = 0;
    for (; j + 3 <= kGroupBlocks; j += 3, triad += 9) {
      if constexpr (kPasses > 0)
        if (triad < prefetch_end) tesserine::PrefetchPoolEntries<kOrder>(view.pool, triad + 9 * kPasses);
      if (!tesserine::CopyPass<kOrder>(view.pool, triad, stage + j * kOrder, last_entry))
        return false;
    }
    for (; j < kGroupBlocks; ++j, triad += 3) {
      const std::size_t k = tesserine::LoadTriad(triad);
      if (k > last_entry) return false;
      tesserine::CopyWide(stage + j * kOrder, view.pool + k * kOrder);
    }
    StreamLines<kOrder>(out, stage);
  }
  const bool copied =
      CopySlice<kOrder, kPasses>(view, first + head + groups * kGroupBlocks, end, text);
  _mm_sfence();  // the streamed lines reach memory before the slice is reported done
  return copied;
}
#endif

// A copy of the payload's bytes on 4 KiB pages, the view moved onto it.
class SmallPagePayload {
 public:
  explicit SmallPagePayload(const RebuildPayload& payload) : size_(payload.pool_buffer.size()) {
    constexpr std::size_t kPage = 4096;
    const std::size_t rounded = (size_ + kPage - 1) / kPage * kPage;
    bytes_ = static_cast<unsigned char*>(std::aligned_alloc(kPage, rounded));
    if (bytes_ == nullptr) StopBench("no memory for the small-page payload");
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
    madvise(bytes_, rounded, MADV_NOHUGEPAGE);
#endif
    std::memcpy(bytes_, payload.pool_buffer.data(), size_);
    view_ = payload.view;
    view_.pool = bytes_ + (payload.view.pool - payload.pool_buffer.data());
    view_.triads = bytes_ + (payload.view.triads - payload.pool_buffer.data());
  }
  ~SmallPagePayload() { std::free(bytes_); }
  SmallPagePayload(const SmallPagePayload&) = delete;
  SmallPagePayload& operator=(const SmallPagePayload&) = delete;
  const PayloadView& view() const { return view_; }

 private:
  std::size_t size_;
  unsigned char* bytes_ = nullptr;
  PayloadView view_;
};

class WallRoom {
 public:
  WallRoom(const RebuildPayload& payload, unsigned requested)
      : payload_(payload),
        inputs_(SharedInputs()),
        small_pages_(payload),
        workers_(tesserine::StartWorkerThreads(requested)),
        context_(tesserine_alloc_decompressor(requested)) {
    if (workers_ == nullptr || context_ == nullptr) StopBench("the workers were denied");
    if (payload.view.wide_count != payload.view.count || payload.view.entries == 0)
      StopBench("the wall's loops want a payload whose every triad the wide loop takes");
    threads_ = tesserine::WorkerCount(workers_);
    expected_sum_ = PlainGatherSum(payload.view);
    for (std::size_t c = 0; c < kWallContenders; ++c)
      texts_.emplace_back(payload.view.text_size + kRebuildSlack);
    for (std::size_t c = 0; c < kWallContenders; ++c) Time(c);
  }
  ~WallRoom() {
    tesserine::StopWorkerThreads(workers_);
    tesserine_free_decompressor(context_);
  }
  WallRoom(const WallRoom&) = delete;
  WallRoom& operator=(const WallRoom&) = delete;

  unsigned threads() const { return threads_; }

  double Time(std::size_t c) {
    EvictCaches();
    const BenchClock::time_point start = BenchClock::now();
    const bool ran = Run(c);
    benchmark::ClobberMemory();
    const double seconds = SecondsBetween(start, BenchClock::now());
    if (!ran) StopBench(WallName(c) + " found a damaged triad");
    Check(c);
    return seconds;
  }

 private:
  std::size_t Slices(std::size_t per_worker) const { return per_worker * threads_; }

  // The blocks of the view rebuilt slice by slice with `copy_slice`, then
  // the literal bytes.
  template <typename CopySliceFor>
  bool RebuildOnWorkers(const PayloadView& view, std::size_t slices, unsigned char* text,
                        CopySliceFor copy_slice) {
    const auto count = static_cast<std::size_t>(view.count);
    std::vector<unsigned char> copied(slices, 1);
    tesserine::ForEachSlice(workers_, count, slices, [&](tesserine::Slice slice) {
      copied[slice.index] = copy_slice(slice.first, slice.end) ? 1 : 0;
    });
    const std::size_t blocks_bytes = count * static_cast<std::size_t>(view.order);
    std::memcpy(text + blocks_bytes, view.triads + 3 * count, view.text_size - blocks_bytes);
    return std::all_of(copied.begin(), copied.end(), [](unsigned char c) { return c == 1; });
  }

  template <std::size_t kPasses>
  bool RebuildShipped(const PayloadView& view, std::size_t slices, unsigned char* text) {
    return WithWideOrder(view.order, [&]<std::size_t kOrder>() {
      return RebuildOnWorkers(view, slices, text, [&](std::size_t first, std::size_t end) {
        return CopySlice<kOrder, kPasses>(view, first, end, text);
      });
    });
  }

  template <std::size_t kPasses>
  bool RebuildStreamed(const PayloadView& view, std::size_t slices, unsigned char* text) {
#if defined(__SSE2__)
    return WithWideOrder(view.order, [&]<std::size_t kOrder>() {
      return RebuildOnWorkers(view, slices, text, [&](std::size_t first, std::size_t end) {
        return StreamSlice<kOrder, kPasses>(view, first, end, text);
      });
    });
#else
    return RebuildShipped<kPasses>(view, slices, text);
#endif
  }

  template <std::size_t kPasses>
  std::uint64_t GatherOnWorkers() {
    const PayloadView& view = payload_.view;
    const std::size_t slices = Slices(tesserine::kSlicesPerWorker);
    std::vector<std::uint64_t> sums(slices, 0);
    WithWideOrder(view.order, [&]<std::size_t kOrder>() {
      tesserine::ForEachSlice(workers_, static_cast<std::size_t>(view.wide_count), slices,
                              [&](tesserine::Slice slice) {
                                sums[slice.index] = GatherBlocksAhead<kOrder, kPasses>(
                                    view.pool, view.triads + 3 * slice.first,
                                    static_cast<std::int64_t>(slice.end - slice.first));
                              });
    });
    std::uint64_t sum = ExactTailSum(view);
    for (const std::uint64_t s : sums) sum += s;
    return sum;
  }

  bool Run(std::size_t c) {
    const PayloadView& view = payload_.view;
    unsigned char* text = texts_[c].data();
    const std::size_t n = view.text_size;
    if (c >= kFirstLoop) return RunLoop(kLoops[c - kFirstLoop], text);
    if (c >= kFirstGather) {
      sum_ = Gather(kGathers[c - kFirstGather].passes);  // checked after the timing
      return true;
    }
    switch (c) {
      case kMemcpy:
        tesserine::ForEachSlice(workers_, n, Slices(4), [&](tesserine::Slice slice) {
          std::memcpy(text + slice.first, inputs_.text.data() + slice.first,
                      slice.end - slice.first);
        });
        return true;
      case kMemset:
        tesserine::ForEachSlice(workers_, n, Slices(4), [&](tesserine::Slice slice) {
          std::memset(text + slice.first, 'x', slice.end - slice.first);
        });
        return true;
      case kCore: {
        tesserine::RebuildOptions options;
        options.workers = workers_;
        return tesserine::Succeeded(tesserine::RebuildText(payload_.fields,
                                                           payload_.pool_buffer.data(),
                                                           payload_.pool_buffer.size(), text,
                                                           n + kRebuildSlack, options));
      }
      default: {  // kLibrary
        std::size_t written = 0;
        return tesserine_decompress_using(context_, inputs_.container.data(),
                                          inputs_.container_size, text, n,
                                          &written) == TESSERINE_SUCCESS && written == n;
      }
    }
  }

  std::uint64_t Gather(std::size_t passes) {
    switch (passes) {
      case 0: return GatherOnWorkers<0>();
      case 64: return GatherOnWorkers<64>();
      default: return GatherOnWorkers<128>();
    }
  }

  // The rebuild from a pool copied, on the workers, into a fresh buffer of
  // huge pages (where the kernel grants them): the allocation, its page
  // faults and the copy are timed with it.
  template <std::size_t kPasses>
  bool RebuildFromMovedPool(const PayloadView& view, std::size_t slices, unsigned char* text) {
    const auto pool_bytes = static_cast<std::size_t>(PoolBytes(view));
    unsigned char* pool = tesserine::AllocateLargeBuffer(pool_bytes + tesserine::kWideCopyLength);
    if (pool == nullptr) StopBench("no memory for the moved pool");
    tesserine::ForEachSlice(workers_, pool_bytes, Slices(1), [&](tesserine::Slice slice) {
      std::memcpy(pool + slice.first, view.pool + slice.first, slice.end - slice.first);
    });
    std::memset(pool + pool_bytes, 0, tesserine::kWideCopyLength);
    PayloadView moved = view;
    moved.pool = pool;
    const bool copied = RebuildShipped<kPasses>(moved, slices, text);
    std::free(pool);
    return copied;
  }

  bool RunLoop(const LoopSetting& loop, unsigned char* text) {
    const PayloadView& view = loop.small_pages ? small_pages_.view() : payload_.view;
    const std::size_t slices = Slices(loop.slices_per_worker);
    std::size_t passes = loop.passes;
    if (passes == kShippedPasses)
      passes = tesserine::FetchesAhead(static_cast<std::size_t>(PoolBytes(view)))
                   ? tesserine::kPrefetchPasses
                   : 0;
    if (loop.pool_moved) return passes == 0 ? RebuildFromMovedPool<0>(view, slices, text)
                                            : RebuildFromMovedPool<tesserine::kPrefetchPasses>(view, slices, text);
    if (loop.streamed) return passes == 0 ? RebuildStreamed<0>(view, slices, text)
                                          : RebuildStreamed<tesserine::kPrefetchPasses>(view, slices, text);
    switch (passes) {
      case 0: return RebuildShipped<0>(view, slices, text);
      case 32: return RebuildShipped<32>(view, slices, text);
      case 64: return RebuildShipped<64>(view, slices, text);
      default: return RebuildShipped<128>(view, slices, text);
    }
  }

  void Check(std::size_t c) {
    if (c == kMemset) return;
    if (c >= kFirstGather && c < kFirstLoop) {
      if (sum_ != expected_sum_) StopBench(WallName(c) + " summed other entries");
      return;
    }
    CheckRestoredText(texts_[c].data(), payload_.view.text_size, WallName(c));
  }

  const RebuildPayload& payload_;
  const BenchInputs& inputs_;
  SmallPagePayload small_pages_;
  tesserine::WorkerThreads* workers_;
  tesserine_decompressor* context_;
  unsigned threads_ = 0;
  std::vector<WarmBuffer> texts_;
  std::uint64_t expected_sum_ = 0;
  std::uint64_t sum_ = 0;
};

double MedianOf(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

void BM_RestoreWall(benchmark::State& state) {
  const RebuildPayload* payload = PayloadOrSkip(state);
  if (payload == nullptr) return;
  WallRoom room(*payload, static_cast<unsigned>(state.range(0)));
  const std::vector<std::vector<double>> seconds = TimeShuffled(
      state, kWallContenders, kShippedLoop, [&room](std::size_t c) { return room.Time(c); });
  std::array<double, kWallContenders> ms{};
  for (std::size_t c = 0; c < kWallContenders; ++c) {
    ms[c] = 1e3 * MedianOf(seconds[c]);
    state.counters[WallName(c) + "_ms"] = ms[c];
  }
  for (std::size_t c = kLibrary; c < kWallContenders; ++c)
    if (c != kShippedLoop) state.counters[WallName(c) + "_vs_shipped"] = ms[c] / ms[kShippedLoop];
  state.counters["shipped_vs_memcpy"] = ms[kShippedLoop] / ms[kMemcpy];
  state.counters["memset_vs_memcpy"] = ms[kMemset] / ms[kMemcpy];
  state.counters["threads"] = room.threads();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(payload->view.text_size));
  state.SetLabel(PoolLabel(PoolBytes(payload->view)));
}

}  // namespace

BENCHMARK(BM_RestoreWall)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace tesserine_bench
