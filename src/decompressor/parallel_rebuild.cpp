#include "decompressor/parallel_rebuild.h"

#include <cstdint>

#include "decompressor/rebuild.h"

namespace tesserine {
namespace {

struct SlicedRebuild {
  const ContainerFields* fields;
  const unsigned char* payload;
  std::size_t readable;
  unsigned char* text;
  std::size_t text_capacity;
  std::int64_t blocks;
  std::int64_t slices;
  Status* outcomes;  // one per slice, each written by its own thread
};

Failure RebuildSliceOf(const SlicedRebuild& job, std::int64_t slice) {
  const std::int64_t first = SliceStart(job.blocks, job.slices, slice);
  const std::int64_t end = SliceStart(job.blocks, job.slices, slice + 1);
  // A slice's stores end at its last block, the last slice's at the text
  // buffer's end, where the literal bytes overwrite what the wide copies
  // put there.
  const std::size_t limit = slice + 1 == job.slices
                                ? job.text_capacity
                                : static_cast<std::size_t>(end * job.fields->order);
  return RebuildBlocks(*job.fields, job.payload, job.readable, first, end, job.text, limit);
}

void RebuildSlice(void* context, std::size_t index) {
  const auto& job = *static_cast<const SlicedRebuild*>(context);
  job.outcomes[index] = RebuildSliceOf(job, static_cast<std::int64_t>(index)).status;
}

}  // namespace

Failure RebuildBlocksOnWorkers(const ContainerFields& fields, const unsigned char* payload,
                               std::size_t readable, unsigned char* text,
                               std::size_t text_capacity, std::int64_t slices,
                               WorkerThreads* workers) {
  // A status per slice, 4 KiB at most on the caller's stack.
  Status outcomes[kSlicesPerWorker * kMostWorkers];
  SlicedRebuild job{&fields, payload, readable, text, text_capacity, TriadCount(fields), slices,
                    outcomes};
  RunTasks(workers, static_cast<std::size_t>(slices), RebuildSlice, &job);
  for (std::int64_t s = 0; s < slices; ++s) {
    if (outcomes[s] != Status::kOk) return Fail(outcomes[s]);
  }
  return Ok();
}

}  // namespace tesserine
