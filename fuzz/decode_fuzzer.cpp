// Arbitrary bytes as a container, restored by the C library (tesserine.h)
// and judged by the reference reader (support/reference_decoder.h), which
// follows doc/format.md byte by byte and shares no code with the library.
// For every input the two must agree: both restore the same N bytes, or
// both refuse, for the same reason (kReasons below maps the library's
// results to the reader's verdicts). The format has no checksum, so the
// reader's text is the only right one.
//
// Each input goes through:
//   - tesserine_read_fields: the reader's refusal of the fields, or the
//     reader's fields (a refusal of the length alone may be left to the
//     restore);
//   - tesserine_decompress, into a text buffer of exactly the capacity it is
//     told: the text's length, and one the input picks (one byte short,
//     none, anywhere below, or a little more). A capacity below the text's
//     length is refused as too small, without a byte written, once the
//     fields and the length pass; no byte past the text is written;
//   - tesserine_decompress_using, with a context of 2, 3 or 5 threads, into
//     a text buffer of exactly the text's length;
//   - the rebuild on workers with slices of as few blocks as the input
//     picks, which the library's own slices (thousands of blocks) never
//     make of a small container.
// Every buffer is allocated for the one input to its exact size
// (fuzz_support.h), so that AddressSanitizer sees any byte past it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/failure.h"
#include "decompressor/rebuild.h"
#include "formats/container.h"
#include "platform/worker_threads.h"
#include "fuzz_support.h"
#include "reference_decoder.h"
#include "tesserine.h"

namespace {

using tesserine_fuzz::ExactBuffer;
using tesserine_fuzz::Stop;
using tesserine_reference::Decoded;
using tesserine_reference::Verdict;

// The library's result for each verdict of the reader, one for one.
struct Reason {
  tesserine_result result;
  Verdict verdict;
};
constexpr Reason kReasons[] = {
    {TESSERINE_SUCCESS, Verdict::kRestored},
    {TESSERINE_ERROR_CONTAINER_TOO_SHORT, Verdict::kTooShort},
    {TESSERINE_ERROR_BAD_ORDER, Verdict::kOrderZero},
    {TESSERINE_ERROR_BAD_TEXT_SIZE, Verdict::kSizeOutOfRange},
    {TESSERINE_ERROR_BAD_POOL_LENGTH, Verdict::kPoolLengthNotWhole},
    {TESSERINE_ERROR_POOL_TOO_LONG, Verdict::kTooManyEntries},
    {TESSERINE_ERROR_CONTAINER_TRUNCATED, Verdict::kTruncated},
    {TESSERINE_ERROR_CONTAINER_TOO_LONG, Verdict::kTooLong},
    {TESSERINE_ERROR_INDEX_OUT_OF_RANGE, Verdict::kIndexPastPool},
};

// Whether the library's `result` gives the reader's `verdict`; a result with
// no verdict (a null argument, memory, a capacity) gives none.
bool SameReason(tesserine_result result, Verdict verdict) {
  for (const Reason& reason : kReasons)
    if (reason.result == result) return reason.verdict == verdict;
  return false;
}

void RequireSameReason(tesserine_result result, const Decoded& expected, const char* who) {
  if (SameReason(result, expected.verdict)) return;
  std::fprintf(stderr, "tesserine fuzz: %s gives \"%s\"; the reference reader: %s", who,
               tesserine_result_message(result), tesserine_reference::VerdictName(expected.verdict));
  if (expected.verdict == Verdict::kIndexPastPool)
    std::fprintf(stderr, " (whole block %lld)", static_cast<long long>(expected.bad_block));
  std::fprintf(stderr, "\n");
  Stop("the library and the reference reader disagree");
}

bool SameText(const unsigned char* text, const Decoded& expected) {
  return expected.text.empty() || std::memcmp(text, expected.text.data(), expected.text.size()) == 0;
}

std::size_t TextLength(const Decoded& expected) {
  return static_cast<std::size_t>(expected.fields.text_size);
}

// tesserine_read_fields refuses the fields as the reader does; once they
// pass, it reads the reader's fields, and refuses the length, if at all, as
// the reader does.
void RequireFieldsAgree(const std::uint8_t* data, std::size_t size, const Decoded& expected) {
  tesserine_fields read{};
  const tesserine_result result = tesserine_read_fields(data, size, &read);
  const bool length_refused =
      expected.verdict == Verdict::kTruncated || expected.verdict == Verdict::kTooLong;
  const bool fields_pass = tesserine_reference::FieldsAndLengthPass(expected) || length_refused;
  if (!fields_pass || (length_refused && result != TESSERINE_SUCCESS)) {
    RequireSameReason(result, expected, "tesserine_read_fields");
    return;
  }
  if (result != TESSERINE_SUCCESS) Stop("tesserine_read_fields refuses fields that pass");
  if (read.order != expected.fields.order || read.text_size != TextLength(expected) ||
      read.pool_length != static_cast<std::size_t>(expected.fields.pool_length))
    Stop("tesserine_read_fields reads other fields than the reference reader");
}

// Two bytes of the header pick the text capacity and the thread count: no
// check reads the header's text, so the fuzzer can change the pick and
// leave what the container says alone.
std::uint32_t Pick(const std::uint8_t* data, std::size_t size) {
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

// tesserine_decompress into a buffer of exactly `capacity` bytes, filled
// first so that any write to it shows, against the reader's `expected`.
void RequireOneCallAgrees(const std::uint8_t* data, std::size_t size, std::size_t capacity,
                          const Decoded& expected) {
  ExactBuffer text(capacity);
  text.FillUntouched();
  constexpr std::size_t kUnwritten = std::numeric_limits<std::size_t>::max();
  std::size_t text_size = kUnwritten;
  const tesserine_result result =
      tesserine_decompress(data, size, text.data(), capacity, &text_size);
  if (!text.GuardIntact()) Stop("tesserine_decompress wrote past the capacity");
  const bool room_matters = tesserine_reference::FieldsAndLengthPass(expected);
  if (room_matters && capacity < TextLength(expected)) {
    if (result != TESSERINE_ERROR_CAPACITY_TOO_SMALL)
      Stop("a text capacity too small was not refused as too small");
    if (!text.Untouched()) Stop("tesserine_decompress wrote into a text buffer too small");
    // Left alone, or the capacity the text needs.
    if (text_size != kUnwritten && text_size != TextLength(expected))
      Stop("a capacity too small gives another size than the text's");
    return;
  }
  RequireSameReason(result, expected, "tesserine_decompress");
  if (result != TESSERINE_SUCCESS) return;
  if (text_size != TextLength(expected)) Stop("tesserine_decompress gives another text size");
  if (!SameText(text.data(), expected))
    Stop("tesserine_decompress restores other bytes than the reference reader");
  for (std::size_t i = TextLength(expected); i < capacity; ++i)
    if (text.data()[i] != ExactBuffer::kUntouchedByte)
      Stop("tesserine_decompress wrote past the text, inside the capacity");
}

// Contexts and sets of workers made once for the whole run: starting
// threads for every input would cost more than the input.
constexpr unsigned kThreadCounts[] = {2, 3, 5};
tesserine_decompressor* ContextOf(std::uint32_t pick) {
  static tesserine_decompressor* const contexts[] = {
      tesserine_alloc_decompressor(kThreadCounts[0]), tesserine_alloc_decompressor(kThreadCounts[1]),
      tesserine_alloc_decompressor(kThreadCounts[2])};
  tesserine_decompressor* context = contexts[pick % 3];
  if (context == nullptr) Stop("the fuzzer's contexts could not be made");
  return context;
}
tesserine::WorkerThreads* WorkersOf(std::uint32_t pick) {
  static tesserine::WorkerThreads* const sets[] = {tesserine::StartWorkerThreads(kThreadCounts[0]),
                                                   tesserine::StartWorkerThreads(kThreadCounts[1]),
                                                   tesserine::StartWorkerThreads(kThreadCounts[2])};
  tesserine::WorkerThreads* workers = sets[pick % 3];
  if (workers == nullptr) Stop("the fuzzer's workers could not be started");
  return workers;
}

// tesserine_decompress_using into a buffer of exactly the text's length
// (none when the fields say nothing of it).
void RequireContextAgrees(const std::uint8_t* data, std::size_t size, const Decoded& expected) {
  const std::size_t capacity =
      tesserine_reference::FieldsAndLengthPass(expected) ? TextLength(expected) : 0;
  ExactBuffer text(capacity);
  std::size_t text_size = 0;
  const tesserine_result result = tesserine_decompress_using(
      ContextOf(Pick(data, size) / 7), data, size, text.data(), capacity, &text_size);
  if (!text.GuardIntact()) Stop("tesserine_decompress_using wrote past the text buffer");
  RequireSameReason(result, expected, "tesserine_decompress_using");
  if (result == TESSERINE_SUCCESS &&
      (text_size != TextLength(expected) || !SameText(text.data(), expected)))
    Stop("tesserine_decompress_using restores other bytes than the reference reader");
}

// The rebuild on workers, cut into slices of 1 to 64 blocks, from the
// container where the input holds it. No public call cuts a small text so
// fine, and slice edges are where a sliced rebuild goes wrong.
void RequireFineSlicesAgree(const std::uint8_t* data, std::size_t size, const Decoded& expected) {
  if (!tesserine_reference::FieldsAndLengthPass(expected)) return;
  // Fields the reference passed: within the format's limits, not negative.
  tesserine::ContainerFields fields;
  fields.order = static_cast<std::size_t>(expected.fields.order);
  fields.original_size = static_cast<std::size_t>(expected.fields.text_size);
  fields.pool_length = static_cast<std::size_t>(expected.fields.pool_length);
  const std::uint32_t pick = Pick(data, size);
  ExactBuffer text(TextLength(expected));
  tesserine::RebuildOptions options;
  options.workers = WorkersOf(pick);
  options.fewest_blocks = 1 + (pick / 3) % 64;
  const tesserine::CodecResult sliced = tesserine::RebuildText(
      fields, data + tesserine::kPrefixLength, size - tesserine::kPrefixLength, text.data(),
      text.size(), options);
  if (!text.GuardIntact()) Stop("the rebuild on workers wrote past the text buffer");
  const bool restored = expected.verdict == Verdict::kRestored;
  if (tesserine::Succeeded(sliced) != restored ||
      (!restored && sliced.status != tesserine::CodecStatus::kTriadOutOfRange))
    Stop("the rebuild on workers and the reference reader disagree");
  if (restored && !SameText(text.data(), expected))
    Stop("the rebuild on workers restores other bytes than the reference reader");
  // A damaged container names its first damaged triad in text order, the
  // reference's, whatever the slices.
  if (!restored) {
    const std::size_t at =
        tesserine::kPrefixLength + fields.pool_length + tesserine::kTriadLength *
                                                            static_cast<std::size_t>(expected.bad_block);
    const std::int64_t first = data[at] | data[at + 1] << 8 | data[at + 2] << 16;
    if (sliced.found != first || sliced.limit != std::int64_t(tesserine::PoolEntries(fields)))
      Stop("the rebuild on workers names another triad than the first damaged one");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input may come as a null pointer (the replay's empty file),
  // which the library would refuse as a null argument: it is 0 bytes here.
  static const std::uint8_t kNoBytes[1] = {};
  if (size == 0) data = kNoBytes;
  const Decoded expected = tesserine_reference::DecodeReference(data, size);
  RequireFieldsAgree(data, size, expected);
  // The text's own length always, so that the corpus, whose containers share
  // one header and so one pick, restores through the library too.
  const std::size_t need =
      tesserine_reference::FieldsAndLengthPass(expected) ? TextLength(expected) : 0;
  RequireOneCallAgrees(data, size, need, expected);
  RequireOneCallAgrees(data, size, PickedCapacity(Pick(data, size), need), expected);
  RequireContextAgrees(data, size, expected);
  RequireFineSlicesAgree(data, size, expected);
  return 0;
}
