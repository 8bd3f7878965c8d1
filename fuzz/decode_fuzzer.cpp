// Arbitrary bytes as a container, through the checks and the rebuild the
// program runs, in memory. Every input either restores (N bytes, no check
// can tell another text from the right one: the format has no checksum) or
// is refused with a container status; nothing is read or written outside
// the buffers, which are allocated for each input to the exact sizes the
// rebuild's buffer contract asks for (fuzz_support.h), so that
// AddressSanitizer sees any byte past them.
//
// Each container whose fields pass is also handed buffers one byte short,
// the pool's and then the text's: both must be refused as too small, naming
// the need and the room, with nothing written past either buffer.
//
// The same bytes go through the C library (tesserine.h):
//   - tesserine_read_fields fails exactly when the core's check of the
//     fields fails, and otherwise reads the same fields;
//   - tesserine_decompress, into a text buffer of exactly the capacity it
//     is told (the text's length, and one the input picks: one byte short,
//     none, anywhere below, or a little more), refuses a container whose
//     fields fail as tesserine_read_fields does; refuses a capacity below
//     the text's length as too small without writing a byte; and otherwise
//     succeeds exactly when the core's decoding does, with the fields' text
//     size (never above the capacity) and the core's bytes.
// And through the workers, at a thread count the input picks:
//   - RebuildTextOnWorkers, with slices of as few blocks as the input picks
//     (so that a small container is cut into many), succeeds exactly when
//     the core's rebuild does, with its bytes, reading the container where
//     it lies and writing nothing past the text;
//   - tesserine_decompress_using gives tesserine_decompress's result and
//     bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "decompressor/parallel_rebuild.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "fuzz_support.h"
#include "tesserine.h"

namespace {

using namespace tesserine;
using tesserine_fuzz::ExactBuffer;
using tesserine_fuzz::Stop;

// The fields are checked first with no bound on the room: the buffers are
// then made to measure, and the room check runs again inside DecodeContainer.
constexpr std::size_t kAnyRoom = std::numeric_limits<std::size_t>::max();

// A refusal must be one the decoder can give.
bool IsContainerRefusal(Status status) {
  switch (status) {
    case Status::kContainerTooShort:
    case Status::kBadOrder:
    case Status::kBadOriginalSize:
    case Status::kBadPoolLength:
    case Status::kPoolTooLong:
    case Status::kContainerTruncated:
    case Status::kContainerTooLong:
    case Status::kBufferTooSmall:
    case Status::kTriadOutOfRange:
      return true;
    default:
      return false;
  }
}

// Decodes into a fresh pool buffer of `pool_size` bytes and into `text`,
// and returns the result; stops when anything was written past either.
Failure DecodeInto(const std::uint8_t* data, std::size_t size, std::size_t pool_size,
                   ExactBuffer* text, ContainerFields* decoded) {
  ExactBuffer pool(pool_size);
  Failure result = ReadContainerFields(data, static_cast<std::int64_t>(size), decoded);
  if (Succeeded(result)) result = CheckContainerLength(*decoded, static_cast<std::int64_t>(size));
  if (Succeeded(result)) {
    std::memcpy(pool.data(), data + kPrefixLength,
                std::min(pool_size, static_cast<std::size_t>(PayloadLength(*decoded))));
    result = RebuildText(*decoded, pool.data(), pool_size, text->data(), text->size());
  }
  if (!pool.GuardIntact()) Stop("the decoder wrote past the pool buffer");
  if (!text->GuardIntact()) Stop("the decoder wrote past the text buffer");
  return result;
}

// Buffers one byte short of `pool_need` and `text_need` (the other one
// whole) must be refused as too small, naming the need and the room.
void RequireShortRoomRefused(const std::uint8_t* data, std::size_t size, std::size_t pool_need,
                             std::size_t text_need) {
  ContainerFields decoded;
  ExactBuffer whole_text(text_need);
  const Failure short_pool = DecodeInto(data, size, pool_need - 1, &whole_text, &decoded);
  if (short_pool.status != Status::kBufferTooSmall ||
      short_pool.found != static_cast<std::int64_t>(pool_need) ||
      short_pool.limit != static_cast<std::int64_t>(pool_need - 1))
    Stop("a pool buffer one byte short was not refused as too small");
  if (text_need == 0) return;
  ExactBuffer text_one_short(text_need - 1);
  const Failure short_text = DecodeInto(data, size, pool_need, &text_one_short, &decoded);
  if (short_text.status != Status::kBufferTooSmall ||
      short_text.found != static_cast<std::int64_t>(text_need) ||
      short_text.limit != static_cast<std::int64_t>(text_need - 1))
    Stop("a text buffer one byte short was not refused as too small");
}

// tesserine_read_fields against the core's check of the same fields
// (`prefix`, and `fields` when it passed); returns the library's result.
tesserine_result ReadFieldsWithLibrary(const std::uint8_t* data, std::size_t size,
                                       const Failure& prefix, const ContainerFields& fields,
                                       tesserine_fields* read) {
  const tesserine_result result = tesserine_read_fields(data, size, read);
  if ((result == TESSERINE_SUCCESS) != Succeeded(prefix))
    Stop("tesserine_read_fields and the core's check of the fields disagree");
  if (result == TESSERINE_SUCCESS &&
      (read->order != static_cast<unsigned>(fields.order) ||
       read->text_size != static_cast<std::size_t>(fields.original_size) ||
       read->pool_length != static_cast<std::size_t>(fields.pool_length)))
    Stop("tesserine_read_fields reads other fields than the core");
  return result;
}

// Two bytes of the header pick the library's text capacity: no check reads
// the header's text, so the fuzzer can change the pick and leave what the
// container says alone.
std::uint32_t CapacityPick(const std::uint8_t* data, std::size_t size) {
  return size < 2 ? 0 : std::uint32_t{data[0]} | (std::uint32_t{data[1]} << 8);
}

// A text capacity other than the text's length `need`: one byte short, none
// at all, anywhere below, or up to 16 bytes more (room past the text that
// must stay untouched).
std::size_t PickedCapacity(std::uint32_t pick, std::size_t need) {
  const std::size_t spread = pick / 4;
  switch (pick % 4) {
    case 0: return need == 0 ? 0 : need - 1;
    case 1: return 0;
    case 2: return need == 0 ? 0 : spread % need;
    default: return need + 1 + spread % 16;
  }
}

struct LibraryRestore {
  tesserine_result result;
  std::size_t text_size;
};

// tesserine_decompress into `text`, told its exact size as the capacity,
// the buffer filled first so that a write to it shows.
LibraryRestore RestoreWithLibrary(const std::uint8_t* data, std::size_t size, ExactBuffer* text) {
  text->FillUntouched();
  std::size_t text_size = std::numeric_limits<std::size_t>::max();
  const tesserine_result result =
      tesserine_decompress(data, size, text->data(), text->size(), &text_size);
  if (!text->GuardIntact()) Stop("tesserine_decompress wrote past the capacity");
  return {result, text_size};
}

// A container whose fields fail: tesserine_decompress refuses it with the
// result tesserine_read_fields gave, whatever the capacity.
void RequireLibraryRefuses(const std::uint8_t* data, std::size_t size,
                           tesserine_result fields_result) {
  ExactBuffer text(PickedCapacity(CapacityPick(data, size), 0));
  if (RestoreWithLibrary(data, size, &text).result != fields_result)
    Stop("tesserine_decompress refuses the fields another way than tesserine_read_fields");
}

// A container whose fields pass: tesserine_decompress with `capacity`
// agrees with the core's decoding (`core`, the text in `core_text`).
void RequireLibraryAgrees(const std::uint8_t* data, std::size_t size, std::size_t capacity,
                          const tesserine_fields& fields, const Failure& core,
                          const ExactBuffer& core_text) {
  const std::size_t need = fields.text_size;
  ExactBuffer text(capacity);
  const LibraryRestore restore = RestoreWithLibrary(data, size, &text);
  if (text.size() < need) {
    if (restore.result != TESSERINE_ERROR_CAPACITY_TOO_SMALL)
      Stop("a text capacity too small was not refused as too small");
    if (!text.Untouched()) Stop("tesserine_decompress wrote into a text buffer too small");
    return;
  }
  if ((restore.result == TESSERINE_SUCCESS) != Succeeded(core))
    Stop("tesserine_decompress and the core's decoding disagree");
  if (restore.result != TESSERINE_SUCCESS) {
    if (restore.result != TESSERINE_ERROR_INDEX_OUT_OF_RANGE)
      Stop("a damaged index refused with another result than an index's");
    return;
  }
  if (restore.text_size > text.size() || restore.text_size != need)
    Stop("tesserine_decompress gives another text size than the fields'");
  if (need != 0 && std::memcmp(text.data(), core_text.data(), need) != 0)
    Stop("tesserine_decompress restores other bytes than the core's decoding");
  for (std::size_t i = need; i < text.size(); ++i)
    if (text.data()[i] != ExactBuffer::kUntouchedByte)
      Stop("tesserine_decompress wrote past the text, inside the capacity");
}

// Sets of workers and contexts made once for the whole run: starting
// threads for every input would cost more than the input.
constexpr unsigned kThreadCounts[] = {2, 3, 5};
WorkerThreads* WorkersOf(std::size_t pick) {
  static WorkerThreads* const sets[] = {StartWorkerThreads(kThreadCounts[0]),
                                        StartWorkerThreads(kThreadCounts[1]),
                                        StartWorkerThreads(kThreadCounts[2])};
  return sets[pick % 3];
}
tesserine_decompressor* DecompressorOf(std::size_t pick) {
  static tesserine_decompressor* const contexts[] = {
      tesserine_alloc_decompressor(kThreadCounts[0]), tesserine_alloc_decompressor(kThreadCounts[1]),
      tesserine_alloc_decompressor(kThreadCounts[2])};
  return contexts[pick % 3];
}

// The rebuild on workers against the core's one-thread result `core` (its
// text in `core_text`), from the container as the input holds it.
void RequireWorkersAgree(const std::uint8_t* data, std::size_t size, const ContainerFields& fields,
                         const Failure& core, const ExactBuffer& core_text) {
  const std::uint32_t pick = CapacityPick(data, size);
  WorkerThreads* workers = WorkersOf(pick);
  if (workers == nullptr) Stop("the fuzzer's workers could not be started");
  const auto need = static_cast<std::size_t>(fields.original_size);
  ExactBuffer text(need);
  RebuildOptions options;
  options.workers = workers;
  options.fewest_blocks = 1 + (pick / 3) % 64;
  const Failure sliced =
      RebuildText(fields, data + kPrefixLength, size - kPrefixLength, text.data(), need, options);
  if (!text.GuardIntact()) Stop("the rebuild on workers wrote past the text buffer");
  if (Succeeded(sliced) != Succeeded(core) ||
      (!Succeeded(sliced) && sliced.status != Status::kTriadOutOfRange))
    Stop("the rebuild on workers and the core's rebuild disagree");
  if (Succeeded(sliced) && need != 0 && std::memcmp(text.data(), core_text.data(), need) != 0)
    Stop("the rebuild on workers restores other bytes than the core's");

  tesserine_decompressor* decompressor = DecompressorOf(pick / 7);
  if (decompressor == nullptr) Stop("the fuzzer's contexts could not be made");
  ExactBuffer alone(need);
  ExactBuffer shared(need);
  std::size_t alone_size = 0;
  std::size_t shared_size = 0;
  const tesserine_result one = tesserine_decompress(data, size, alone.data(), need, &alone_size);
  const tesserine_result many =
      tesserine_decompress_using(decompressor, data, size, shared.data(), need, &shared_size);
  if (!shared.GuardIntact()) Stop("tesserine_decompress_using wrote past the text buffer");
  if (one != many) Stop("tesserine_decompress_using and tesserine_decompress disagree");
  if (one == TESSERINE_SUCCESS &&
      (alone_size != shared_size || (need != 0 && std::memcmp(alone.data(), shared.data(), need) != 0)))
    Stop("tesserine_decompress_using restores other bytes than tesserine_decompress");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ContainerFields fields;
  Failure prefix = ReadContainerFields(data, static_cast<std::int64_t>(size), &fields);
  if (Succeeded(prefix)) prefix = CheckContainerLength(fields, static_cast<std::int64_t>(size));
  tesserine_fields read{};
  const tesserine_result fields_result = ReadFieldsWithLibrary(data, size, prefix, fields, &read);
  if (!Succeeded(prefix)) {
    if (!IsContainerRefusal(prefix.status)) Stop("a refusal with a foreign status");
    // The whole decoding refuses it the same way, whatever the buffers.
    ContainerFields decoded;
    ExactBuffer no_text(0);
    const Failure refused = DecodeInto(data, size, 0, &no_text, &decoded);
    if (refused.status != prefix.status) Stop("the decoder refuses the fields another way");
    RequireLibraryRefuses(data, size, fields_result);
    return 0;
  }
  // Exactly the room the contract asks for: the pool buffer's readable need,
  // and N bytes of text.
  const auto pool_need = static_cast<std::size_t>(PoolBufferNeed(fields));
  const auto text_need = static_cast<std::size_t>(fields.original_size);
  RequireShortRoomRefused(data, size, pool_need, text_need);
  ContainerFields decoded;
  ExactBuffer text(text_need);
  const Failure result = DecodeInto(data, size, pool_need, &text, &decoded);
  if (!Succeeded(result) && result.status != Status::kTriadOutOfRange)
    Stop("valid fields in buffers of their size refused with another status than a triad's");
  if (Succeeded(result) && decoded.original_size != fields.original_size)
    Stop("the restored length is not the container's");
  // The text's own length always, so that the corpus, whose containers share
  // one header and so one pick, restores through the library too.
  RequireLibraryAgrees(data, size, text_need, read, result, text);
  RequireLibraryAgrees(data, size, PickedCapacity(CapacityPick(data, size), text_need), read,
                       result, text);
  RequireWorkersAgree(data, size, fields, result, text);
  return 0;
}
