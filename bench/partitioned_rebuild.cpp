#include "partitioned_rebuild.h"

#include <algorithm>
#include <cstring>

#include "bench_support.h"
#include "rebuild_loops.h"

namespace tesserine_bench {
namespace {

inline void StoreWord64(unsigned char* p, std::uint64_t word) { std::memcpy(p, &word, sizeof word); }

constexpr int kTriadBits = 24;

std::uint64_t* AsWords(WarmBuffer& buffer) {
  return reinterpret_cast<std::uint64_t*>(buffer.data());
}

}  // namespace

PartitionedRebuild::PartitionedRebuild(const tesserine::ContainerFields& fields, int region_shift)
    : fields_(fields),
      shift_(std::clamp(region_shift, 8, kTriadBits)),
      triads_(tesserine::TriadCount(fields)),
      lane_length_(triads_ / kLanes),
      bins_(std::int64_t{1} << (kTriadBits - shift_)),
      counts_(static_cast<std::size_t>(kLanes * bins_)),
      starts_(counts_.size()),
      cursors_(counts_.size()),
      bucket_ends_(static_cast<std::size_t>(bins_)),
      buckets_(static_cast<std::size_t>(triads_) * sizeof(std::uint32_t)),
      blocks_(static_cast<std::size_t>(triads_) * sizeof(std::uint64_t)) {}

// Lane q's triads are [q * L, q * L + L) for the first lanes; the last lane
// runs on to the end. Every index lands in a bin with no test, since a
// triad has 24 bits and there is a bin for each 2^s of them; the largest
// index is returned for the caller's one check.
std::uint32_t PartitionedRebuild::CountRegions(const unsigned char* triads) {
  std::fill(counts_.begin(), counts_.end(), 0);
  const LanePointers counts = LaneRows(counts_);
  // Locals, since the counters' stores could alias the members.
  const int shift = shift_;
  const std::int64_t length = lane_length_;
  const std::int64_t count = triads_;
  std::uint32_t largest = 0;
  for (std::int64_t j = 0; j < length; ++j) {
    for (int q = 0; q < kLanes; ++q) {
      const std::uint32_t k = tesserine::LoadTriad(triads + 3 * (q * length + j));
      largest = std::max(largest, k);
      ++counts[q][k >> shift];
    }
  }
  for (std::int64_t i = kLanes * length; i < count; ++i) {
    const std::uint32_t k = tesserine::LoadTriad(triads + 3 * i);
    largest = std::max(largest, k);
    ++counts[kLanes - 1][k >> shift];
  }
  return largest;
}

// Buckets in ascending region order, and inside each bucket the lanes'
// runs in lane order: text order, so the scatter is stable.
void PartitionedRebuild::PlaceBuckets() {
  std::uint32_t next = 0;
  for (std::int64_t bin = 0; bin < bins_; ++bin) {
    for (int q = 0; q < kLanes; ++q) {
      starts_[static_cast<std::size_t>(q * bins_ + bin)] = next;
      next += counts_[static_cast<std::size_t>(q * bins_ + bin)];
    }
    bucket_ends_[static_cast<std::size_t>(bin)] = next;
  }
}

// Each bucket holds its triads' indexes less the region's first one: the
// entry's place in its slice, in 16 bits when a region has no more than
// 2^16 entries, which halves the bytes the scatter writes and the gather
// reads.
template <typename Offset>
void PartitionedRebuild::ScatterOffsets(const unsigned char* triads) {
  std::copy(starts_.begin(), starts_.end(), cursors_.begin());
  const LanePointers cursors = LaneRows(cursors_);
  Offset* const buckets = reinterpret_cast<Offset*>(buckets_.data());
  const int shift = shift_;
  const std::uint32_t mask = (std::uint32_t{1} << shift) - 1;
  const std::int64_t length = lane_length_;
  const std::int64_t count = triads_;
  auto scatter = [&](int lane, std::int64_t i) {
    const std::uint32_t k = tesserine::LoadTriad(triads + 3 * i);
    buckets[cursors[lane][k >> shift]++] = static_cast<Offset>(k & mask);
  };
  for (std::int64_t j = 0; j < length; ++j)
    for (int q = 0; q < kLanes; ++q) scatter(q, q * length + j);
  for (std::int64_t i = kLanes * length; i < count; ++i) scatter(kLanes - 1, i);
}

// The lines of a slice of the pool, asked for in address order: a stream
// the memory serves faster than the same lines missed one by one at random
// by the gather's first touches.
inline void PrefetchSlice(const unsigned char* slice, std::size_t bytes) {
  constexpr std::size_t kLine = 64;
  for (std::size_t line = 0; line < bytes; line += kLine) __builtin_prefetch(slice + line);
}

// Region after region, each bucket's entries from its slice of the pool:
// the slice is fetched once and then hit while the bucket is read.
template <int kOrder, typename Offset>
void PartitionedRebuild::GatherBlocks(const unsigned char* pool) {
  const Offset* const buckets = reinterpret_cast<const Offset*>(buckets_.data());
  std::uint64_t* const blocks = AsWords(blocks_);
  const auto pool_bytes = static_cast<std::size_t>(fields_.pool_length);
  const std::size_t slice_bytes = (std::size_t{1} << shift_) * kOrder;
  std::int64_t i = 0;
  for (std::int64_t bin = 0; bin < bins_; ++bin) {
    const std::int64_t end = bucket_ends_[static_cast<std::size_t>(bin)];
    if (end == i) continue;
    const std::size_t slice_start = static_cast<std::size_t>(bin) * slice_bytes;
    const unsigned char* const slice = pool + slice_start;
    PrefetchSlice(slice, std::min(slice_bytes, pool_bytes - slice_start));
    for (; i < end; ++i) blocks[i] = LoadWord64(slice + std::size_t{buckets[i]} * kOrder);
  }
}

// Blocks at the end of a run whose 8-byte copy would reach past it: a copy
// writes 8 - R bytes past its block, over the next ceil(8 / R) - 1 blocks.
constexpr std::int64_t SpillBlocks(int order) { return (8 + order - 1) / order - 1; }

// The lanes write side by side, each in ascending order, so a block's 8-byte
// copy spills only over later blocks of its lane, written after it. The
// last blocks of each lane but the last would spill into the next lane's
// first blocks, written long before: they are copied with exactly R bytes.
template <int kOrder>
void PartitionedRebuild::MergeBlocks(const unsigned char* triads, unsigned char* text) {
  std::copy(starts_.begin(), starts_.end(), cursors_.begin());
  const LanePointers cursors = LaneRows(cursors_);
  const std::uint64_t* const blocks = AsWords(blocks_);
  const int shift = shift_;
  const std::int64_t length = lane_length_;
  const std::int64_t count = triads_;
  const std::int64_t wide = std::max<std::int64_t>(length - SpillBlocks(kOrder), 0);
  auto next_block = [&](int lane, std::int64_t i) {
    return blocks[cursors[lane][tesserine::LoadTriad(triads + 3 * i) >> shift]++];
  };
  for (std::int64_t j = 0; j < wide; ++j) {
    for (int q = 0; q < kLanes; ++q) {
      const std::int64_t i = q * length + j;
      StoreWord64(text + i * kOrder, next_block(q, i));
    }
  }
  for (int q = 0; q + 1 < kLanes; ++q) {
    for (std::int64_t i = q * length + wide; i < (q + 1) * length; ++i) {
      const std::uint64_t block = next_block(q, i);
      std::memcpy(text + i * kOrder, &block, kOrder);
    }
  }
  for (std::int64_t i = (kLanes - 1) * length + wide; i < count; ++i)
    StoreWord64(text + i * kOrder, next_block(kLanes - 1, i));
}

template <int kOrder, typename Offset>
bool PartitionedRebuild::RunForOrder(const unsigned char* pool_buffer, unsigned char* text,
                                     PassSeconds* seconds) {
  const unsigned char* const triads = pool_buffer + fields_.pool_length;
  const BenchClock::time_point start = BenchClock::now();
  const std::uint32_t largest = CountRegions(triads);
  if (std::int64_t{largest} >= tesserine::PoolEntries(fields_)) return false;
  PlaceBuckets();
  const BenchClock::time_point counted = BenchClock::now();
  ScatterOffsets<Offset>(triads);
  const BenchClock::time_point scattered = BenchClock::now();
  GatherBlocks<kOrder, Offset>(pool_buffer);
  const BenchClock::time_point gathered = BenchClock::now();
  MergeBlocks<kOrder>(triads, text);
  std::memcpy(text + triads_ * kOrder, triads + 3 * triads_,
              static_cast<std::size_t>(tesserine::LiteralCount(fields_)));
  const BenchClock::time_point merged = BenchClock::now();
  seconds->count += SecondsBetween(start, counted);
  seconds->scatter += SecondsBetween(counted, scattered);
  seconds->gather += SecondsBetween(scattered, gathered);
  seconds->merge += SecondsBetween(gathered, merged);
  return true;
}

bool PartitionedRebuild::Run(const unsigned char* pool_buffer, unsigned char* text,
                             PassSeconds* seconds) {
  if (fields_.order < 1 || fields_.order > 8) return false;
  return WithWideOrder(fields_.order, [&]<int kOrder>() {
    if (shift_ <= 16) return RunForOrder<kOrder, std::uint16_t>(pool_buffer, text, seconds);
    return RunForOrder<kOrder, std::uint32_t>(pool_buffer, text, seconds);
  });
}

}  // namespace tesserine_bench
