// A rebuild that reads the pool one cache-sized slice at a time instead of
// at random, kept beside the direct loop as a yardstick. The pool is cut
// into regions of 2^s entries; four passes then restore the text:
//
//   count    the triads of each region, in one walk over the triads;
//   scatter  each triad's index into its region's bucket, in text order;
//   gather   each bucket's entries as 8-byte blocks, from a pool slice that
//            stays in the cache while its bucket is read;
//   merge    the triads in text order again, each taking the next block of
//            its region's stream, written as one 8-byte copy in ascending
//            order (exact for orders 1 to 8, as in the direct loop).
//
// It trades one random pool read per triad for about 40 bytes of streaming
// per triad (the triads read three times, a bucket entry written and read,
// an 8-byte block written and read, the text written) and 10 or 12 bytes of
// working memory per triad.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/container.h"
#include "rebuild_room.h"

namespace tesserine_bench {

struct PassSeconds {
  double count = 0;
  double scatter = 0;
  double gather = 0;
  double merge = 0;  // with the literal bytes
};

class PartitionedRebuild {
 public:
  // Working memory for the text of `fields` (orders 1 to 8) and regions of
  // 2^region_shift entries, 8 <= region_shift <= 24; allocated and written
  // here, so that Run takes no page fault.
  PartitionedRebuild(const tesserine::ContainerFields& fields, int region_shift);

  // Rebuilds the text from the payload in `pool_buffer` into `text`, which
  // holds N + kRebuildSlack bytes, and adds each pass's time to `seconds`.
  // Returns false, the text unfinished, when a triad names no pool entry.
  bool Run(const unsigned char* pool_buffer, unsigned char* text, PassSeconds* seconds);

 private:
  // The four runs of triads the passes walk side by side (lane q from
  // q * lane_length; the last lane also takes the remainder): four
  // independent chains of counter updates instead of one, as in radix sorts.
  static constexpr int kLanes = 4;

  template <int kOrder, typename Offset>
  bool RunForOrder(const unsigned char* pool_buffer, unsigned char* text, PassSeconds* seconds);
  std::uint32_t CountRegions(const unsigned char* triads);
  void PlaceBuckets();
  template <typename Offset>
  void ScatterOffsets(const unsigned char* triads);
  template <int kOrder, typename Offset>
  void GatherBlocks(const unsigned char* pool);
  template <int kOrder>
  void MergeBlocks(const unsigned char* triads, unsigned char* text);

  // Each lane's row of a per-lane, per-bin array.
  using LanePointers = std::array<std::uint32_t*, kLanes>;
  LanePointers LaneRows(std::vector<std::uint32_t>& per_lane) {
    LanePointers rows;
    for (int q = 0; q < kLanes; ++q)
      rows[static_cast<std::size_t>(q)] = per_lane.data() + q * bins_;
    return rows;
  }

  tesserine::ContainerFields fields_;
  int shift_;
  std::int64_t triads_;
  std::int64_t lane_length_;
  std::int64_t bins_;                       // 2^(24 - shift): one per region any triad can name
  std::vector<std::uint32_t> counts_;       // per lane and bin, lane-major
  std::vector<std::uint32_t> starts_;       // where each lane's run of each bucket begins
  std::vector<std::uint32_t> cursors_;      // the same, moved on as the runs fill or empty
  std::vector<std::uint32_t> bucket_ends_;  // where each bin's bucket ends
  WarmBuffer buckets_;  // 2 or 4 bytes per triad: its entry's place in its slice
  WarmBuffer blocks_;   // 8 bytes per triad: its entry, in bucket order
};

}  // namespace tesserine_bench
