// Arbitrary bytes as a text, compressed in memory by the census, the encoder
// and the container writer the program runs (CompressInMemory), and
// restored by the decoder. For each text:
//   - a container buffer too small by an amount the input picks (from one
//     byte short down to none at all) must be refused with
//     kBufferTooSmall, naming the container's length and the capacity,
//     and nothing may be written past it;
//   - a buffer of the container's length or more, up to the largest a text
//     of its length can need, must take the container, which must equal the
//     reference encoder's (support/test_containers.h) byte for byte;
//   - that container must restore the text byte for byte, through
//     DecodeContainer with a pool buffer of exactly PoolBufferNeed bytes
//     and a text buffer of exactly N.
// The same text goes through the C library (tesserine.h):
//   - tesserine_compress_bound gives the largest container for the length;
//   - tesserine_compress refuses a capacity below the container's length
//     (one the input picks, as above) as too small, writing no byte into
//     the buffer;
//   - given a capacity from the container's length to a little past the
//     bound, it writes the container CompressInMemory wrote, byte for byte;
//   - tesserine_decompress restores that container into a text buffer of
//     exactly N bytes.
// And through the contexts, at a thread count the input picks:
//   - tesserine_compress_using writes the same container into a buffer of
//     exactly its length, and tesserine_decompress_using restores it into
//     one of exactly N bytes.
// And one input in eight, tiled to more blocks than the radix sort has
// buckets, goes through the sort's bucketed path on three workers (the
// counts, the scatter, the splits of crowded buckets), whose keys must be
// those std::sort gives.
// Every buffer is allocated to its exact size for the one input
// (fuzz_support.h), so that AddressSanitizer sees any byte past it. Texts
// shorter than 6 bytes have no container.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compressor/block_keys.h"
#include "compressor/block_radix_sort.h"
#include "compressor/census.h"
#include "compressor/compress_in_memory.h"
#include "compressor/container_writer.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "fuzz_support.h"
#include "tesserine.h"
#include "test_containers.h"

namespace {

using namespace tesserine;
using tesserine_fuzz::AllocateExactly;
using tesserine_fuzz::ExactBuffer;
using tesserine_fuzz::GuardIntact;
using tesserine_fuzz::Stop;

// Whether the `size` bytes at `a` and `b` agree; either may be null when
// there are none, which memcmp may not be given.
bool SameBytes(const void* a, const void* b, std::size_t size) {
  return size == 0 || std::memcmp(a, b, size) == 0;
}

// Long enough for pools of many entries, short enough to run fast.
constexpr std::size_t kLongestText = 1 << 16;

// Bytes `at` and `at + 1` of the `size`-byte text, read as a number that
// picks a capacity; a byte past the text's end (any byte of a text of 0 or
// 1 bytes) counts as 0. The text stays whole: the fuzzer changes the pick
// by changing these bytes.
std::uint32_t Pick(const std::uint8_t* data, std::size_t size, std::size_t at) {
  const auto byte = [&](std::size_t i) { return i < size ? std::uint32_t{data[i]} : 0u; };
  return byte(at) | (byte(at + 1) << 8);
}

// A capacity below `needed`: one byte short, none at all, a few bytes short
// (a cut among the last triads or the literals), or anywhere below.
std::size_t ShortCapacity(std::uint32_t pick, std::size_t needed) {
  const std::size_t spread = pick / 4;
  switch (pick % 4) {
    case 0: return needed - 1;
    case 1: return 0;
    case 2: return needed - 1 - spread % 16;  // every container has more than 16 bytes
    default: return spread % needed;
  }
}

// A capacity from `needed` to `largest`: exactly the container's length,
// the largest a text of its length can need, or anywhere between.
std::size_t EnoughCapacity(std::uint32_t pick, std::size_t needed, std::size_t largest) {
  switch (pick % 4) {
    case 0: return needed;
    case 1: return largest;
    default: return needed + std::size_t{pick / 4} % (largest - needed + 1);
  }
}

// A too-small buffer: refused, naming the need and the room, with nothing
// written past it.
void RequireRefused(const std::uint8_t* data, std::size_t size, std::size_t capacity,
                    std::size_t needed) {
  const std::size_t room = capacity;
  unsigned char* container = AllocateExactly(room);
  std::size_t container_length = 0;
  const CodecResult made = CompressInMemory(data, size, container, capacity, &container_length);
  if (made.status != CodecStatus::kBufferTooSmall)
    Stop("a container buffer too small was not refused as too small");
  if (made.found != std::int64_t(needed) || made.limit != std::int64_t(capacity) ||
      container_length != needed)
    Stop("the refusal names another length or capacity than the container's and the buffer's");
  if (!GuardIntact(container, room)) Stop("CompressInMemory wrote past a buffer too small");
  std::free(container);
}

// The container restored through DecodeContainer, where it lies, into a
// text buffer of exactly its length, and compared with the text.
void RequireRestored(const unsigned char* container, std::size_t container_length,
                     const std::uint8_t* data, std::size_t size) {
  ContainerFields fields;
  unsigned char* text = AllocateExactly(size);
  if (!Succeeded(DecodeContainer(container, container_length, text, size, {}, &fields)))
    Stop("the decoder refuses the encoder's container");
  if (!GuardIntact(text, size)) Stop("the decoder wrote past its buffer");
  if (fields.original_size != size ||
      !SameBytes(text, data, size))
    Stop("the restored text differs");
  std::free(text);
}

// A capacity for the library from `needed` up: the bound, a little past it,
// exactly the container's length, or anywhere between the two.
std::size_t LibraryCapacity(std::uint32_t pick, std::size_t needed, std::size_t bound) {
  const std::size_t spread = pick / 4;
  switch (pick % 4) {
    case 0: return bound;
    case 1: return bound + 1 + spread % 64;
    case 2: return needed;
    default: return needed + spread % (bound - needed + 1);
  }
}

// tesserine_compress with a capacity too small: refused as too small, and
// the buffer, filled first, keeps every byte.
void RequireLibraryRefused(const std::uint8_t* data, std::size_t size, std::size_t capacity,
                           std::size_t needed) {
  ExactBuffer container(capacity);
  container.FillUntouched();
  std::size_t container_size = 0;
  if (tesserine_compress(data, size, container.data(), capacity, &container_size) !=
      TESSERINE_ERROR_CAPACITY_TOO_SMALL)
    Stop("tesserine_compress did not refuse a capacity too small as too small");
  if (!container.Untouched()) Stop("tesserine_compress wrote into a buffer too small");
  if (container_size != needed) Stop("tesserine_compress did not name the capacity that would do");
}

// tesserine_decompress restores `container` into a text buffer of exactly
// the text's length.
void RequireLibraryRestored(const unsigned char* container, std::size_t container_size,
                            const std::uint8_t* data, std::size_t size) {
  ExactBuffer text(size);
  std::size_t text_size = 0;
  if (tesserine_decompress(container, container_size, text.data(), size, &text_size) !=
      TESSERINE_SUCCESS)
    Stop("tesserine_decompress refuses tesserine_compress's container");
  if (!text.GuardIntact()) Stop("tesserine_decompress wrote past the text buffer");
  if (text_size != size || !SameBytes(text.data(), data, size))
    Stop("tesserine_decompress restores another text");
}

// The text through the library, against `made`, the container of
// CompressInMemory (`needed` bytes).
void RequireLibraryRoundTrip(const std::uint8_t* data, std::size_t size,
                             const unsigned char* made, std::size_t needed) {
  const std::size_t bound = tesserine_compress_bound(size);
  if (bound != LargestContainerLength(size))
    Stop("tesserine_compress_bound is not the largest container for the length");
  // Other bytes than the core's picks, so that the two capacities vary apart.
  RequireLibraryRefused(data, size, ShortCapacity(Pick(data, size, 2), needed), needed);

  ExactBuffer container(LibraryCapacity(Pick(data, size, size - 4), needed, bound));
  std::size_t container_size = 0;
  if (tesserine_compress(data, size, container.data(), container.size(), &container_size) !=
      TESSERINE_SUCCESS)
    Stop("tesserine_compress refused a text of 6 bytes or more with a capacity large enough");
  if (!container.GuardIntact()) Stop("tesserine_compress wrote past its buffer");
  if (container_size != needed || !SameBytes(container.data(), made, needed))
    Stop("tesserine_compress makes another container than CompressInMemory");
  RequireLibraryRestored(container.data(), container_size, data, size);
}

// More bytes than the radix sort has buckets of blocks (65,536), so that a
// tiled text takes its bucketed path.
constexpr std::size_t kTiledText = 70000;

// The input repeated to kTiledText bytes: as many blocks again, most of
// them repeats, which crowds a few buckets.
void RequireTiledSortAgrees(const std::uint8_t* data, std::size_t size) {
  static WorkerThreads* const workers = StartWorkerThreads(3);
  if (workers == nullptr) Stop("the fuzzer's workers could not be started");
  std::vector<unsigned char> text(kTiledText);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = data[i % size];
  const std::size_t count = BlockCount(text.size());
  std::vector<std::uint64_t> expected(count);
  for (std::size_t i = 0; i < count; ++i) expected[i] = BlockKey7(text.data() + i);
  std::sort(expected.begin(), expected.end());
  std::vector<std::uint64_t> keys(expected.size());
  if (!SortBlockKeysOnWorkers(text.data(), count, keys.data(), workers))
    Stop("the radix sort was denied its memory");
  if (keys != expected) Stop("the radix sort's keys are not the sorted keys of the text");
}

// Contexts made once for the whole run: starting threads for every input
// would cost more than the input.
tesserine_compressor* CompressorOf(std::uint32_t pick) {
  static tesserine_compressor* const contexts[] = {
      tesserine_alloc_compressor(1), tesserine_alloc_compressor(2), tesserine_alloc_compressor(7)};
  return contexts[pick % 3];
}
tesserine_decompressor* DecompressorOf(std::uint32_t pick) {
  static tesserine_decompressor* const contexts[] = {tesserine_alloc_decompressor(2),
                                                     tesserine_alloc_decompressor(3)};
  return contexts[pick % 2];
}

// The text through the contexts, against `made` (`needed` bytes).
void RequireContextRoundTrip(const std::uint8_t* data, std::size_t size,
                             const unsigned char* made, std::size_t needed) {
  const std::uint32_t pick = Pick(data, size, size / 2);
  tesserine_compressor* compressor = CompressorOf(pick);
  tesserine_decompressor* decompressor = DecompressorOf(pick / 3);
  if (compressor == nullptr || decompressor == nullptr)
    Stop("the fuzzer's contexts could not be made");
  ExactBuffer container(needed);
  std::size_t container_size = 0;
  if (tesserine_compress_using(compressor, data, size, container.data(), needed,
                               &container_size) != TESSERINE_SUCCESS)
    Stop("tesserine_compress_using refused a text with a capacity large enough");
  if (!container.GuardIntact()) Stop("tesserine_compress_using wrote past its buffer");
  if (container_size != needed || !SameBytes(container.data(), made, needed))
    Stop("tesserine_compress_using makes another container than CompressInMemory");
  ExactBuffer text(size);
  std::size_t text_size = 0;
  if (tesserine_decompress_using(decompressor, container.data(), container_size, text.data(), size,
                                 &text_size) != TESSERINE_SUCCESS)
    Stop("tesserine_decompress_using refuses tesserine_compress's container");
  if (!text.GuardIntact()) Stop("tesserine_decompress_using wrote past the text buffer");
  if (text_size != size || !SameBytes(text.data(), data, size))
    Stop("tesserine_decompress_using restores another text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestText) return 0;

  const testing::Bytes reference =
      testing::MakeContainer(testing::Bytes(reinterpret_cast<const char*>(data), size),
                             kCompressionOrder);
  const std::size_t needed = reference.size();
  const std::size_t largest = LargestContainerLength(size);
  if (needed > largest) Stop("the container is longer than the largest for its text's length");

  RequireRefused(data, size, ShortCapacity(Pick(data, size, 0), needed), needed);

  const std::size_t capacity = EnoughCapacity(Pick(data, size, size - 2), needed, largest);
  const std::size_t room = capacity;
  unsigned char* container = AllocateExactly(room);
  std::size_t container_length = 0;
  if (!Succeeded(CompressInMemory(data, size, container, capacity, &container_length)))
    Stop("a text was not compressed into a buffer large enough");
  if (!GuardIntact(container, room)) Stop("CompressInMemory wrote past its buffer");
  if (container_length != needed ||
      !SameBytes(container, reference.data(), reference.size()))
    Stop("the container differs from the reference encoder's");
  RequireRestored(container, container_length, data, size);
  RequireLibraryRoundTrip(data, size, container, container_length);
  RequireContextRoundTrip(data, size, container, container_length);
  if (size > 0 && data[size - 1] % 8 == 0) RequireTiledSortAgrees(data, size);
  std::free(container);
  return 0;
}
