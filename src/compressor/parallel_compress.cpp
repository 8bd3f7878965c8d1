/*
 * Turns a text into a container by sorting one key per block, so that equal blocks form runs and
 * each run yields one pool entry. CompressOnWorkers keeps the state of a compression in a
 * CompressJob, which the slice tasks reach through the context pointer of RunTasks. The passes
 * depend on their order: the keys are sorted and counted, the counts become each slice's place in
 * the pool, the size is checked, the pool is written, and then the triads are found by searching
 * that finished pool. Each task writes just its own array slots and its own stretch of the
 * container, so the tasks need no lock.
 */
#include "compressor/parallel_compress.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compressor/block_keys.h"
#include "compressor/block_radix_sort.h"
#include "compressor/census.h"
#include "compressor/container_writer.h"
#include "compressor/encoder.h"
#include "formats/container.h"

namespace tesserine {
namespace {

// Fewest keys or blocks a slice is given: below this a thread's hand-over
// costs more than its share of the work.
constexpr std::int64_t kFewestPerSlice = std::int64_t{1} << 15;

// Keeps both numbers of a cut together, so that passes sharing a Slicing see the same borders. The
// pool pass relies on this: its offsets hold only for the slices that were counted.
struct Slicing {
  std::int64_t items;
  std::int64_t slices;
};

Slicing SliceFor(std::int64_t items, WorkerThreads* workers) {
  return Slicing{items, SliceCount(items, kFewestPerSlice, workers)};
}

// Also called with `slice` equal to the number of slices, which has to give `items`, the end of
// the last slice.
std::int64_t StartOf(const Slicing& slicing, std::int64_t slice) {
  return SliceStart(slicing.items, slicing.slices, slice);
}

// Both arrays have kMostWorkers slots, so neither slicing may have more slices than that. The job
// owns none of the memory it points to.
struct CompressJob {
  const unsigned char* text;
  const std::uint64_t* keys;
  Slicing key_slices;
  Slicing block_slices;
  std::int64_t distinct[kMostWorkers];  // per key slice: its count, then the entries before it
  unsigned char* pool;                  // in the container
  std::int32_t entries;
  unsigned char* triads;  // in the container
  Failure outcomes[kMostWorkers];
};

// Has to count exactly the keys for which EndsRun holds in this slice, since WritePoolOfSlice
// writes one entry for each of them.
void CountDistinctInSlice(void* context, std::size_t index) {
  auto& job = *static_cast<CompressJob*>(context);
  const auto slice = static_cast<std::int64_t>(index);
  job.distinct[index] = CountDistinctKeysIn(job.keys, job.key_slices.items,
                                            StartOf(job.key_slices, slice),
                                            StartOf(job.key_slices, slice + 1));
}

// A run cut by a border gives its entry to the slice that holds its last key. With sorted keys A A
// B B | B C, slice 0 writes A at entry 0, and slice 1 writes B and C from entry 1. The whole key
// count goes to EndsRun because the run may go on past the slice.
void WritePoolOfSlice(void* context, std::size_t index) {
  auto& job = *static_cast<CompressJob*>(context);
  const auto slice = static_cast<std::int64_t>(index);
  unsigned char* out = job.pool + job.distinct[index] * kCompressionOrder;
  for (std::int64_t k = StartOf(job.key_slices, slice);
       k < StartOf(job.key_slices, slice + 1); ++k) {
    if (!EndsRun(job.keys, job.key_slices.items, k)) continue;
    KeyToBlock(job.keys[k], kCompressionOrder, out);
    out += kCompressionOrder;
  }
}

// A triad has a fixed length, so a slice's place follows from its first block alone: block 10
// starts at byte 30 of the triads. The search spans the whole pool, so all pool slices must be
// written before this runs.
void EncodeTriadsOfSlice(void* context, std::size_t index) {
  auto& job = *static_cast<CompressJob*>(context);
  const auto slice = static_cast<std::int64_t>(index);
  const std::int64_t first = StartOf(job.block_slices, slice);
  const std::int64_t end = StartOf(job.block_slices, slice + 1);
  job.outcomes[index] =
      EncodeTriads(job.text, first, end - first, kCompressionOrder, job.pool, job.entries,
                   job.triads + first * std::int64_t{kTriadLength});
}

// Counts the distinct blocks of the sorted keys, and turns each slice's
// count into the number of entries before it.
std::int64_t CountDistinct(CompressJob* job, WorkerThreads* workers) {
  RunTasks(workers, static_cast<std::size_t>(job->key_slices.slices), CountDistinctInSlice, job);
  std::int64_t total = 0;
  // Running sum, each count read before its slot is overwritten: counts 3, 0, 2 become 0, 3, 3,
  // and the total is 5.
  for (std::int64_t s = 0; s < job->key_slices.slices; ++s) {
    const std::int64_t in_slice = job->distinct[s];
    job->distinct[s] = total;
    total += in_slice;
  }
  return total;
}

// Keys for `count` blocks: the store's, grown as needed, or new ones.
std::uint64_t* KeysFor(std::int64_t count, KeyStore* store) {
  if (store == nullptr) return AllocateBlockKeys(count);
  // The old keys are not needed, so they are freed before the larger block is allocated. If that
  // allocation fails, the store stays empty with capacity 0, and a later call starts afresh.
  if (store->keys == nullptr || store->capacity < count) {
    ReleaseKeyStore(store);
    store->keys = AllocateBlockKeys(count);
    if (store->keys != nullptr) store->capacity = count;
  }
  return store->keys;
}

// Writes the container from the sorted keys, whose distinct blocks are
// known to fit.
Failure WriteContainerFromKeys(CompressJob* job, const ContainerFields& fields,
                               unsigned char* container, WorkerThreads* workers) {
  LayContainerPrefix(fields, container);
  job->pool = container + kPoolOffset;
  job->entries = static_cast<std::int32_t>(PoolEntries(fields));
  job->triads = job->pool + fields.pool_length;
  RunTasks(workers, static_cast<std::size_t>(job->key_slices.slices), WritePoolOfSlice, job);
  job->block_slices = SliceFor(TriadCount(fields), workers);
  RunTasks(workers, static_cast<std::size_t>(job->block_slices.slices), EncodeTriadsOfSlice, job);
  // Each slice stops at its first missing block, so the first failure in slice order names the
  // earliest one in the text.
  for (std::int64_t s = 0; s < job->block_slices.slices; ++s)
    if (!Succeeded(job->outcomes[s])) return job->outcomes[s];
  const std::int64_t literals = LiteralCount(fields);
  // The literals are the tail too short for a block: 20 bytes at order 7 give 2 triads and 6
  // literals, copied from offset 14.
  std::memcpy(job->triads + kTriadLength * static_cast<std::size_t>(TriadCount(fields)),
              job->text + (fields.original_size - literals), static_cast<std::size_t>(literals));
  return Ok();
}

}  // namespace

// Works on an empty store too, as free accepts null.
void ReleaseKeyStore(KeyStore* store) {
  std::free(store->keys);
  *store = KeyStore{};
}

Failure CompressOnWorkers(const unsigned char* text, std::int64_t length,
                          unsigned char* container, std::int64_t capacity,
                          std::int64_t* container_length, WorkerThreads* workers,
                          KeyStore* store) {
  // A text one byte short of a block passes: it has no whole block, and all its bytes become
  // literals. Both bounds are tested before the length is narrowed to 32 bits.
  if (length < kCompressionOrder - 1)
    return Fail(Status::kTextTooShort, length, kCompressionOrder - 1);
  if (length > kMaxOriginalSize) return Fail(Status::kInputTooLarge, length, kMaxOriginalSize);
  const std::int64_t count = BlockCount(static_cast<std::int32_t>(length), kCompressionOrder);
  std::uint64_t* keys = KeysFor(count, store);
  if (keys == nullptr) return Fail(Status::kOutOfMemory);

  Failure made = Ok();
  auto* job = static_cast<CompressJob*>(std::malloc(sizeof(CompressJob)));
  // On either failure the job's fields are never read; the job and the keys still reach the frees
  // at the end.
  if (job == nullptr || !SortBlockKeysOnWorkers(text, count, keys, workers)) {
    made = Fail(Status::kOutOfMemory);
  } else {
    *job = CompressJob{};
    job->text = text;
    job->keys = keys;
    job->key_slices = SliceFor(count, workers);
    const std::int64_t distinct = CountDistinct(job, workers);
    // The clamp keeps the pool length within 32 bits when there are too many distinct blocks. The
    // length computed from it is then not the real need, so the entry limit is tested before the
    // capacity.
    const ContainerFields fields{kCompressionOrder, static_cast<std::int32_t>(length),
                                 static_cast<std::int32_t>(std::min(distinct, kMaxPoolEntries) *
                                                           kCompressionOrder)};
    const std::int64_t needed = ContainerLength(fields);
    if (distinct > kMaxPoolEntries)
      made = Fail(Status::kTooManyBlocks, distinct, kMaxPoolEntries);
    else if (capacity < needed)  // known before a byte is written
      made = Fail(Status::kContainerTooLarge, needed, capacity < 0 ? 0 : capacity);
    else
      made = WriteContainerFromKeys(job, fields, container, workers);
    // On failure the caller's length is left untouched.
    if (Succeeded(made)) *container_length = needed;
  }
  std::free(job);
  if (store == nullptr) std::free(keys);
  return made;
}

}  // namespace tesserine
