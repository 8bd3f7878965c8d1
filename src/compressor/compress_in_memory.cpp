#include "compressor/compress_in_memory.h"

#include <cstdlib>

#include "compressor/census.h"
#include "compressor/container_writer.h"
#include "formats/container.h"

namespace tesserine {
namespace {

// The census into a pool buffer of exactly the distinct blocks: `*pool`
// holds them on success (release with std::free).
Failure TakeCensus(const unsigned char* text, std::int32_t length, unsigned char** pool,
                   std::int64_t* distinct) {
  const std::int64_t count = BlockCount(length, kCompressionOrder);
  std::uint64_t* keys = AllocateBlockKeys(count);
  if (keys == nullptr) return Fail(Status::kOutOfMemory);
  FillBlockKeys(text, count, keys);
  SortBlockKeys(keys, count);
  *distinct = CountDistinctKeys(keys, count);
  if (*distinct > kMaxPoolEntries) {
    std::free(keys);
    return Fail(Status::kTooManyBlocks, *distinct, kMaxPoolEntries);
  }
  const auto pool_length = static_cast<std::size_t>(*distinct * kCompressionOrder);
  *pool = static_cast<unsigned char*>(std::malloc(pool_length == 0 ? 1 : pool_length));
  if (*pool == nullptr) {
    std::free(keys);
    return Fail(Status::kOutOfMemory);
  }
  MemorySink memory{*pool, pool_length};
  std::int64_t written = 0;
  const Failure census = WriteDistinctBlocks(keys, count, SinkInto(&memory), &written);
  std::free(keys);
  if (!Succeeded(census)) {
    std::free(*pool);
    *pool = nullptr;
  }
  return census;
}

}  // namespace

Failure CompressInMemory(const unsigned char* text, std::int64_t length, unsigned char* container,
                         std::int64_t capacity, std::int64_t* container_length) {
  if (length < kCompressionOrder - 1)
    return Fail(Status::kTextTooShort, length, kCompressionOrder - 1);
  if (length > kMaxOriginalSize) return Fail(Status::kInputTooLarge, length, kMaxOriginalSize);
  unsigned char* pool = nullptr;
  std::int64_t distinct = 0;
  Failure made = TakeCensus(text, static_cast<std::int32_t>(length), &pool, &distinct);
  if (!Succeeded(made)) return made;

  const ContainerFields fields{kCompressionOrder, static_cast<std::int32_t>(length),
                               static_cast<std::int32_t>(distinct * kCompressionOrder)};
  // Known before a byte is written: a too-small buffer is refused whole.
  const std::int64_t needed = ContainerLength(fields);
  if (capacity < needed) {
    made = Fail(Status::kContainerTooLarge, needed, capacity < 0 ? 0 : capacity);
  } else {
    MemorySink memory{container, static_cast<std::size_t>(capacity)};
    made = WriteContainer(text, fields, pool, SinkInto(&memory));
    if (Succeeded(made)) *container_length = static_cast<std::int64_t>(memory.used);
  }
  std::free(pool);
  return made;
}

}  // namespace tesserine
