// The library's calls: the program's own compression and rebuild on the
// caller's buffers, their failures turned into the public results.
#include "tesserine.h"

#include <cstdint>
#include <new>

#include "base/codec_status.h"
#include "compressor/census.h"
#include "compressor/compress_in_memory.h"
#include "compressor/container_writer.h"
#include "decompressor/rebuild.h"
#include "decompressor/rebuild_range.h"
#include "formats/container.h"
#include "platform/worker_threads.h"

struct tesserine_decompressor {
  tesserine::WorkerThreads* workers;
};

struct tesserine_compressor {
  tesserine::WorkerThreads* workers;
  tesserine::KeyStore keys;
};

namespace tesserine {
namespace {

// The header's sizes are the format's, as the core keeps them.
static_assert(TESSERINE_PREFIX_LENGTH == kPrefixLength);
static_assert(TESSERINE_MAX_TEXT_SIZE == kMaxTextLength);
static_assert(TESSERINE_MAX_POOL_ENTRIES == kMaxPoolEntries);

// The codec's status as the caller is told it. Every status is named, so
// that a new one is a compiler warning (an error in this build) until it
// has its result.
tesserine_result ResultOf(CodecStatus status) {
  switch (status) {
    case CodecStatus::kOk: return TESSERINE_SUCCESS;
    case CodecStatus::kOutOfMemory: return TESSERINE_ERROR_OUT_OF_MEMORY;
    case CodecStatus::kTextTooLarge: return TESSERINE_ERROR_TEXT_TOO_LARGE;
    case CodecStatus::kTooManyBlocks: return TESSERINE_ERROR_TOO_MANY_BLOCKS;
    case CodecStatus::kBufferTooSmall: return TESSERINE_ERROR_CAPACITY_TOO_SMALL;
    case CodecStatus::kContainerTooShort: return TESSERINE_ERROR_CONTAINER_TOO_SHORT;
    case CodecStatus::kBadOrder: return TESSERINE_ERROR_BAD_ORDER;
    case CodecStatus::kBadOriginalSize: return TESSERINE_ERROR_BAD_TEXT_SIZE;
    case CodecStatus::kBadPoolLength: return TESSERINE_ERROR_BAD_POOL_LENGTH;
    case CodecStatus::kPoolTooLong: return TESSERINE_ERROR_POOL_TOO_LONG;
    case CodecStatus::kContainerTruncated: return TESSERINE_ERROR_CONTAINER_TRUNCATED;
    case CodecStatus::kContainerTooLong: return TESSERINE_ERROR_CONTAINER_TOO_LONG;
    case CodecStatus::kTriadOutOfRange: return TESSERINE_ERROR_INDEX_OUT_OF_RANGE;
    // The library's pool is made from the very text it encodes: a block
    // missing from it is a fault of the library, and is said to be one.
    case CodecStatus::kBlockNotInPool: return TESSERINE_ERROR_INTERNAL;
    case CodecStatus::kRangeOutsideText: return TESSERINE_ERROR_RANGE_OUTSIDE_TEXT;
  }
  return TESSERINE_ERROR_INTERNAL;  // a value outside the enum: never made
}

// The end of the `size` bytes at `start`, as an address that can't wrap.
std::uintptr_t EndOf(const void* start, std::size_t size) {
  const auto from = reinterpret_cast<std::uintptr_t>(start);
  return size > UINTPTR_MAX - from ? UINTPTR_MAX : from + size;
}

// Whether two buffers share a byte: the call would read what it has
// written. Empty buffers share none.
bool Overlap(const void* a, std::size_t a_size, const void* b, std::size_t b_size) {
  if (a_size == 0 || b_size == 0) return false;
  return reinterpret_cast<std::uintptr_t>(a) < EndOf(b, b_size) &&
         reinterpret_cast<std::uintptr_t>(b) < EndOf(a, a_size);
}

// The one-call and the context compressions: `workers` and `store` are
// nullptr for the one-call.
tesserine_result Compress(const void* text, std::size_t text_size, void* container,
                          std::size_t capacity, std::size_t* container_size,
                          WorkerThreads* workers, KeyStore* store) {
  if ((text == nullptr && text_size > 0) || container == nullptr || container_size == nullptr)
    return TESSERINE_ERROR_NULL_ARGUMENT;
  if (text_size > kMaxTextLength) return TESSERINE_ERROR_TEXT_TOO_LARGE;
  if (Overlap(text, text_size, container, capacity)) return TESSERINE_ERROR_BUFFERS_OVERLAP;
  std::size_t length = 0;
  const CodecResult made =
      CompressInMemory(static_cast<const unsigned char*>(text), text_size,
                       static_cast<unsigned char*>(container), capacity, &length, workers, store);
  // The container's length, made or needed.
  if (Succeeded(made) || made.status == CodecStatus::kBufferTooSmall) *container_size = length;
  return ResultOf(made.status);
}

// The one-call and the context restores, on the caller's container where
// it lies: the rebuild's wide loop stops where its loads would pass the
// container's end, and exact copies finish. A null text of no capacity is
// room for an empty text and too small for any other; the rebuild touches
// no byte of the text for an empty one (no block, no literal).
tesserine_result Decompress(const void* container, std::size_t size, void* text,
                            std::size_t capacity, std::size_t* text_size,
                            WorkerThreads* workers) {
  if (container == nullptr || (text == nullptr && capacity > 0) || text_size == nullptr)
    return TESSERINE_ERROR_NULL_ARGUMENT;
  if (Overlap(container, size, text, capacity)) return TESSERINE_ERROR_BUFFERS_OVERLAP;
  RebuildOptions options;
  options.workers = workers;  // none, for the one-call: the calling thread alone
  ContainerFields fields;
  const CodecResult rebuilt =
      DecodeContainer(static_cast<const unsigned char*>(container), size,
                      static_cast<unsigned char*>(text), capacity, options, &fields);
  // The text's length, restored or needed.
  if (Succeeded(rebuilt) || rebuilt.status == CodecStatus::kBufferTooSmall)
    *text_size = fields.original_size;
  return ResultOf(rebuilt.status);
}

// The one-call and the context restores of a range, on the caller's
// container where it lies. As for a whole restore, a null `out` of no
// capacity is room for an empty range alone.
tesserine_result DecompressRange(const void* container, std::size_t size, std::size_t offset,
                                 std::size_t length, void* out, std::size_t capacity,
                                 WorkerThreads* workers) {
  if (container == nullptr || (out == nullptr && capacity > 0))
    return TESSERINE_ERROR_NULL_ARGUMENT;
  if (Overlap(container, size, out, capacity)) return TESSERINE_ERROR_BUFFERS_OVERLAP;
  RebuildOptions options;
  options.workers = workers;
  const CodecResult rebuilt = DecodeRange(static_cast<const unsigned char*>(container), size,
                                          offset, length, static_cast<unsigned char*>(out),
                                          capacity, options);
  return ResultOf(rebuilt.status);
}

// A context with its workers started; nullptr, nothing left, when memory
// or a thread is denied.
template <typename Context>
Context* AllocateContext(unsigned threads) {
  auto* context = new (std::nothrow) Context{};
  if (context == nullptr) return nullptr;
  context->workers = StartWorkerThreads(threads);
  if (context->workers == nullptr) {
    delete context;
    return nullptr;
  }
  return context;
}

}  // namespace
}  // namespace tesserine

using tesserine::CodecResult;
using tesserine::ContainerFields;

extern "C" {

const char* tesserine_result_message(int result) {
  // Switched on as an int: any value a caller passes is defined here.
  switch (result) {
    case TESSERINE_SUCCESS: return "success";
    case TESSERINE_ERROR_NULL_ARGUMENT: return "a pointer argument is null";
    case TESSERINE_ERROR_TEXT_TOO_SHORT: return "the text is too short (no call returns this)";
    case TESSERINE_ERROR_TEXT_TOO_LARGE: return "the text is longer than 402,653,184 bytes";
    case TESSERINE_ERROR_TOO_MANY_BLOCKS:
      return "the text has more than 16,777,216 distinct blocks";
    case TESSERINE_ERROR_CAPACITY_TOO_SMALL: return "the output buffer is too small";
    case TESSERINE_ERROR_OUT_OF_MEMORY: return "the working memory was denied";
    case TESSERINE_ERROR_CONTAINER_TOO_SHORT:
      return "the container is shorter than its 279 bytes of header and fields";
    case TESSERINE_ERROR_BAD_ORDER: return "the container's order is 0";
    case TESSERINE_ERROR_BAD_TEXT_SIZE: return "the container's text size is out of range";
    case TESSERINE_ERROR_BAD_POOL_LENGTH:
      return "the container's pool length is not a whole number of blocks";
    case TESSERINE_ERROR_POOL_TOO_LONG:
      return "the container's pool holds more blocks than an index can name";
    case TESSERINE_ERROR_CONTAINER_TRUNCATED:
      return "the container ends before the bytes its fields announce";
    case TESSERINE_ERROR_CONTAINER_TOO_LONG:
      return "the container goes on past the bytes its fields announce";
    case TESSERINE_ERROR_INDEX_OUT_OF_RANGE:
      return "an index of the container names a block past its pool";
    case TESSERINE_ERROR_BUFFERS_OVERLAP: return "the container and text buffers overlap";
    case TESSERINE_ERROR_INTERNAL: return "a fault of the library";
    case TESSERINE_ERROR_RANGE_OUTSIDE_TEXT: return "the range does not lie inside the text";
  }
  return "an unknown result";
}

size_t tesserine_compress_bound(size_t text_size) {
  return tesserine::LargestContainerLength(text_size);
}

tesserine_result tesserine_compress(const void* text, size_t text_size, void* container,
                                    size_t capacity, size_t* container_size) {
  return tesserine::Compress(text, text_size, container, capacity, container_size, nullptr,
                             nullptr);
}

tesserine_result tesserine_compress_using(tesserine_compressor* compressor, const void* text,
                                          size_t text_size, void* container, size_t capacity,
                                          size_t* container_size) {
  if (compressor == nullptr) return TESSERINE_ERROR_NULL_ARGUMENT;
  // In a child forked since the context was made, its threads are the
  // parent's: the calling thread does the whole work, with the same bytes.
  return tesserine::Compress(text, text_size, container, capacity, container_size,
                             tesserine::WorkersOfThisProcess(compressor->workers),
                             &compressor->keys);
}

tesserine_result tesserine_read_fields(const void* container, size_t size,
                                       tesserine_fields* fields) {
  if (container == nullptr || fields == nullptr) return TESSERINE_ERROR_NULL_ARGUMENT;
  ContainerFields read;
  const CodecResult checked =
      tesserine::ReadContainerFields(static_cast<const unsigned char*>(container), size, &read);
  if (!tesserine::Succeeded(checked)) return tesserine::ResultOf(checked.status);
  fields->order = static_cast<unsigned>(read.order);
  fields->text_size = read.original_size;
  fields->pool_length = read.pool_length;
  fields->container_size = tesserine::ContainerLength(read);
  return TESSERINE_SUCCESS;
}

tesserine_result tesserine_decompress(const void* container, size_t size, void* text,
                                      size_t capacity, size_t* text_size) {
  return tesserine::Decompress(container, size, text, capacity, text_size, nullptr);
}

tesserine_result tesserine_decompress_using(tesserine_decompressor* decompressor,
                                            const void* container, size_t size, void* text,
                                            size_t capacity, size_t* text_size) {
  if (decompressor == nullptr) return TESSERINE_ERROR_NULL_ARGUMENT;
  // As a compression: the calling thread alone in a forked child.
  return tesserine::Decompress(container, size, text, capacity, text_size,
                               tesserine::WorkersOfThisProcess(decompressor->workers));
}

tesserine_result tesserine_decompress_range(const void* container, size_t size, size_t offset,
                                            size_t length, void* out, size_t capacity) {
  return tesserine::DecompressRange(container, size, offset, length, out, capacity, nullptr);
}

tesserine_result tesserine_decompress_range_using(tesserine_decompressor* decompressor,
                                                  const void* container, size_t size,
                                                  size_t offset, size_t length, void* out,
                                                  size_t capacity) {
  if (decompressor == nullptr) return TESSERINE_ERROR_NULL_ARGUMENT;
  // As a whole restore: the calling thread alone in a forked child.
  return tesserine::DecompressRange(container, size, offset, length, out, capacity,
                                    tesserine::WorkersOfThisProcess(decompressor->workers));
}

tesserine_decompressor* tesserine_alloc_decompressor(unsigned threads) {
  return tesserine::AllocateContext<tesserine_decompressor>(threads);
}

void tesserine_free_decompressor(tesserine_decompressor* decompressor) {
  if (decompressor == nullptr) return;
  tesserine::StopWorkerThreads(decompressor->workers);
  delete decompressor;
}

tesserine_compressor* tesserine_alloc_compressor(unsigned threads) {
  return tesserine::AllocateContext<tesserine_compressor>(threads);
}

void tesserine_free_compressor(tesserine_compressor* compressor) {
  if (compressor == nullptr) return;
  tesserine::StopWorkerThreads(compressor->workers);
  tesserine::ReleaseKeyStore(&compressor->keys);
  delete compressor;
}

const char* tesserine_version_string(void) { return TESSERINE_VERSION_STRING; }

unsigned tesserine_version_number(void) { return TESSERINE_VERSION_NUMBER; }

}  // extern "C"
