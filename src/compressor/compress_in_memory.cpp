/*
 * Compresses a text in memory into a container in the caller's memory. The census sorts the block
 * keys and counts the distinct ones, which fixes the container's length, so the capacity is
 * checked before anything is written. The pool is then filled slice by slice from the sorted keys,
 * and after it the triads, which are found by searching that pool; the literals come last, on the
 * calling thread. One ContainerJob carries the shared pointers and slice counts to the tasks.
 */
#include "compressor/compress_in_memory.h"

#include <cstdlib>
#include <cstring>

#include "compressor/block_radix_sort.h"
#include "compressor/container_writer.h"
#include "compressor/encoder.h"
#include "formats/container.h"

namespace tesserine {
namespace {

// Fewest blocks a triad slice is given: below this a thread's hand-over
// costs more than its share of the work.
constexpr std::int64_t kFewestBlocksPerTriadSlice = std::int64_t{1} << 15;

// Adapts the sort to KeySort, whose untyped context is the worker set here and may be null. A
// false result becomes kOutOfMemory in TakeCensus.
bool RadixSortOnWorkers(void* workers, const unsigned char* text, std::int64_t count,
                        std::uint64_t* keys) {
  return SortBlockKeysOnWorkers(text, count, keys, static_cast<WorkerThreads*>(workers));
}

// Shared by the tasks without a lock: they only read the other fields, and each triad task stores
// its result in its own element of `outcomes`. block_slices must therefore not exceed
// kMostWorkers.
struct ContainerJob {
  const unsigned char* text;
  const Census* census;
  unsigned char* pool;  // in the container
  std::int32_t entries;
  unsigned char* triads;  // in the container
  std::int64_t blocks;
  std::int64_t block_slices;
  Failure outcomes[kMostWorkers];
};

void WritePoolOfSlice(void* context, std::size_t index) {
  auto& job = *static_cast<ContainerJob*>(context);
  WritePoolSlice(*job.census, static_cast<std::int64_t>(index), job.pool);
}

// Triads have a fixed length, so a slice finds its output place from its first block alone,
// without waiting for the slices before it.
void EncodeTriadsOfSlice(void* context, std::size_t index) {
  auto& job = *static_cast<ContainerJob*>(context);
  const auto slice = static_cast<std::int64_t>(index);
  const std::int64_t first = SliceStart(job.blocks, job.block_slices, slice);
  const std::int64_t end = SliceStart(job.blocks, job.block_slices, slice + 1);
  job.outcomes[index] =
      EncodeTriads(job.text, first, end - first, kCompressionOrder, job.pool, job.entries,
                   job.triads + first * std::int64_t{kTriadLength});
}

// Writes the container from the census, whose distinct blocks are known to
// fit.
Failure WriteContainerFromCensus(ContainerJob* job, const ContainerFields& fields,
                                 unsigned char* container, WorkerThreads* workers) {
  LayContainerPrefix(fields, container);
  job->pool = container + kPrefixLength;
  job->entries = static_cast<std::int32_t>(PoolEntries(fields));
  job->triads = job->pool + fields.pool_length;
  // The whole pool must be in place before the triads start, because a block's entry can lie in
  // any slice's part.
  RunTasks(workers, static_cast<std::size_t>(job->census->slices), WritePoolOfSlice, job);
  job->blocks = TriadCount(fields);
  job->block_slices = SliceCount(job->blocks, kFewestBlocksPerTriadSlice, workers);
  RunTasks(workers, static_cast<std::size_t>(job->block_slices), EncodeTriadsOfSlice, job);
  // The failure of the lowest slice is returned, whichever task ended first.
  for (std::int64_t s = 0; s < job->block_slices; ++s)
    if (!Succeeded(job->outcomes[s])) return job->outcomes[s];
  const std::int64_t literals = LiteralCount(fields);
  // The library takes an empty text without a buffer, which memcpy may not
  // see.
  if (literals == 0) return Ok();
  std::memcpy(job->triads + kTriadLength * static_cast<std::size_t>(job->blocks),
              job->text + (fields.original_size - literals), static_cast<std::size_t>(literals));
  return Ok();
}

Failure WriteContainerOfCensus(const unsigned char* text, std::int32_t length,
                               const Census& census, unsigned char* container,
                               std::int64_t capacity, std::int64_t* container_length,
                               WorkerThreads* workers) {
  // The census has already held `distinct` to kMaxPoolEntries, so the pool length fits its 32-bit
  // field.
  const ContainerFields fields = ContainerFieldsFor(length, census.distinct);
  *container_length = ContainerLength(fields);
  // Known before a byte is written: a too-small buffer is refused whole.
  if (capacity < *container_length)
    return Fail(Status::kBufferTooSmall, *container_length, capacity < 0 ? 0 : capacity);
  auto* job = static_cast<ContainerJob*>(std::malloc(sizeof(ContainerJob)));
  if (job == nullptr) return Fail(Status::kOutOfMemory, sizeof(ContainerJob));
  *job = ContainerJob{};
  job->text = text;
  job->census = &census;
  const Failure written = WriteContainerFromCensus(job, fields, container, workers);
  std::free(job);
  return written;
}

}  // namespace

Failure CompressInMemory(const unsigned char* text, std::int64_t length, unsigned char* container,
                         std::int64_t capacity, std::int64_t* container_length,
                         WorkerThreads* workers, KeyStore* store) {
  // Tested before the cast, which could otherwise turn an excessive length into a plausible 32-bit
  // one.
  if (length > kMaxTextLength) return Fail(Status::kInputTooLarge, length, kMaxTextLength);
  const auto text_length = static_cast<std::int32_t>(length);
  // open_pool stays null, so the census only counts and fills entries_before, from which
  // WritePoolSlice places each slice.
  CensusPlan plan{KeySort{RadixSortOnWorkers, workers}};
  plan.store = store;
  plan.workers = workers;
  Census census;
  Failure made = TakeCensus(text, text_length, plan, &census);
  if (Succeeded(made))
    made = WriteContainerOfCensus(text, text_length, census, container, capacity,
                                  container_length, workers);
  // Released only now because the pool slices are written from the keys, and on failure too; keys
  // that belong to `store` stay there for the next census.
  ReleaseCensus(&census, plan);
  return made;
}

}  // namespace tesserine
