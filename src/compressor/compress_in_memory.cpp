#include "compressor/compress_in_memory.h"

#include <algorithm>
#include <cstring>

#include "compressor/block_radix_sort.h"
#include "compressor/compressor_tuning.h"
#include "compressor/container_writer.h"
#include "compressor/encoder.h"
#include "formats/container.h"

namespace tesserine {
namespace {

// The pool, a key slice at a time, then the triads, a block slice at a
// time, into the container laid out for `fields`; the census's distinct
// blocks are known to fit.
CodecResult WriteContainerFromCensus(const unsigned char* text, const Census& census,
                                     const ContainerFields& fields, unsigned char* container,
                                     WorkerThreads* workers) {
  LayContainerPrefix(fields, container);
  unsigned char* const pool = container + kPrefixLength;
  unsigned char* const triads = pool + TriadsOffset(fields);
  ForEachTask(workers, census.slices,
              [&](std::size_t slice) { WritePoolSlice(census, slice, pool); });

  const std::size_t blocks = TriadCount(fields);
  const std::size_t slices = SliceCount(blocks, kFewestPerSlice, workers);
  CodecResult outcomes[kMostWorkers];  // one a slice, each set by its own thread
  ForEachSlice(workers, blocks, slices, [&](const Slice& slice) {
    outcomes[slice.index] = EncodeTriads(text, slice.first, slice.end - slice.first, pool,
                                         PoolEntries(fields), triads + kTriadLength * slice.first);
  });
  const CodecResult* failed = std::find_if(
      outcomes, outcomes + slices, [](const CodecResult& r) { return !Succeeded(r); });
  if (failed != outcomes + slices) return *failed;

  // The library takes an empty text without a buffer, which memcpy may not
  // see.
  if (LiteralCount(fields) == 0) return CodecOk();
  std::memcpy(container + kPrefixLength + LiteralsOffset(fields),
              text + TriadCount(fields) * fields.order, LiteralCount(fields));
  return CodecOk();
}

// The census of the text on the workers: the keys sorted by the radix sort,
// their distinct blocks counted a slice at a time, and their limit.
CodecResult TakeCensusOnWorkers(const unsigned char* text, std::size_t length,
                                KeyStore* store, WorkerThreads* workers, Census* census) {
  const CodecResult started = StartCensus(length, store, census);
  if (!Succeeded(started)) return started;
  if (!SortBlockKeysOnWorkers(text, census->count, census->keys, workers))
    return CodecFail(CodecStatus::kOutOfMemory);
  CountDistinctOnWorkers(census, workers);
  return CheckDistinctBlocks(census->distinct);
}

}  // namespace

CodecResult CompressInMemory(const unsigned char* text, std::size_t length,
                             unsigned char* container, std::size_t capacity,
                             std::size_t* container_length, WorkerThreads* workers,
                             KeyStore* store) {
  if (length > kMaxTextLength)
    return CodecFail(CodecStatus::kTextTooLarge, length, kMaxTextLength);
  Census census;
  CodecResult made = TakeCensusOnWorkers(text, length, store, workers, &census);
  if (Succeeded(made)) {
    const ContainerFields fields = ContainerFieldsFor(length, census.distinct);
    *container_length = ContainerLength(fields);
    // Known before a byte is written: a too-small buffer is refused whole.
    if (capacity < *container_length)
      made = CodecFail(CodecStatus::kBufferTooSmall, *container_length, capacity);
    else
      made = WriteContainerFromCensus(text, census, fields, container, workers);
  }
  ReleaseCensus(&census);
  return made;
}

}  // namespace tesserine
