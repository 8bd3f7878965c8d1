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
//     make of a small container;
//   - a few ranges of the text, picked from the input's bytes (and the
//     whole text and a piece of its middle), each restored by
//     tesserine_decompress_range into a buffer of exactly its length, one
//     byte more or less than it, by tesserine_decompress_range_using, and by
//     the range rebuild on workers in fine slices, against the reference's
//     reading of that range alone: the same bytes, or the same refusal,
//     which for damaged indexes comes only from the range's own.
// Every buffer is allocated for the one input to its exact size
// (fuzz_support.h), so that AddressSanitizer sees any byte past it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "base/failure.h"
#include "decompressor/rebuild.h"
#include "decompressor/rebuild_range.h"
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
    {TESSERINE_ERROR_RANGE_OUTSIDE_TEXT, Verdict::kRangeOutside},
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

// The index that the triad of whole block `block` holds, from the input.
std::int64_t TriadAt(const std::uint8_t* data, std::size_t pool_length, std::int64_t block) {
  const std::size_t at = tesserine::kPrefixLength + pool_length +
                         tesserine::kTriadLength * static_cast<std::size_t>(block);
  return data[at] | data[at + 1] << 8 | data[at + 2] << 16;
}

// Fields the reference passed, as the core holds them: within the format's
// limits, not negative.
tesserine::ContainerFields FieldsOf(const Decoded& expected) {
  tesserine::ContainerFields fields;
  fields.order = static_cast<std::size_t>(expected.fields.order);
  fields.original_size = static_cast<std::size_t>(expected.fields.text_size);
  fields.pool_length = static_cast<std::size_t>(expected.fields.pool_length);
  return fields;
}

// The rebuild on workers, cut into slices of 1 to 64 blocks, from the
// container where the input holds it. No public call cuts a small text so
// fine, and slice edges are where a sliced rebuild goes wrong.
void RequireFineSlicesAgree(const std::uint8_t* data, std::size_t size, const Decoded& expected) {
  if (!tesserine_reference::FieldsAndLengthPass(expected)) return;
  const tesserine::ContainerFields fields = FieldsOf(expected);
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
    const std::int64_t first = TriadAt(data, fields.pool_length, expected.bad_block);
    if (sliced.found != first || sliced.limit != std::int64_t(tesserine::PoolEntries(fields)))
      Stop("the rebuild on workers names another triad than the first damaged one");
  }
}

// A range asked of the text: where it starts, its length, and the room given.
struct AskedRange {
  std::size_t offset;
  std::size_t length;
  std::size_t capacity;
};

// A range from four bytes of the header, as Pick takes two: an offset up
// to one past the text's `n` bytes, a length up to one past its rest (or,
// for 0xFFFF, one that wraps offset + length), and a capacity of exactly
// the length, a little more, or one byte less.
AskedRange PickedRange(const std::uint8_t* data, std::size_t size, std::size_t at,
                       std::size_t n) {
  const std::uint32_t picks = size < at + 5 ? 0 : Pick(data + at, 2) | Pick(data + at + 2, 2) << 16;
  AskedRange range;
  range.offset = (picks & 0xFFFF) % (n + 2);
  const std::uint32_t length_pick = picks >> 16;
  range.length = length_pick == 0xFFFF ? std::numeric_limits<std::size_t>::max() - range.offset + 1
                                       : length_pick % (n - std::min(range.offset, n) + 2);
  const std::uint8_t room = size < at + 5 ? 0 : data[at + 4];
  range.capacity = room % 3 == 0 ? range.length
                   : room % 3 == 1 ? range.length + 1 + room / 3 % 16
                                   : range.length - (range.length > 0);
  return range;
}

// A range the text holds whatever the header picks: the whole text, and
// seven bytes from its middle.
std::vector<AskedRange> RangesToAsk(const std::uint8_t* data, std::size_t size, std::size_t n) {
  const std::size_t middle = std::min<std::size_t>(n, 7);
  std::vector<AskedRange> ranges = {{0, n, n}, {n / 2 - middle / 2, middle, middle}};
  for (std::size_t at = 2; at < 17; at += 5) ranges.push_back(PickedRange(data, size, at, n));
  return ranges;
}

// The room a range's call is given: none for a length that no buffer
// holds, which the range check refuses before the capacity.
std::size_t BufferFor(const AskedRange& range, std::size_t n) {
  return range.length > n + 1 ? 0 : range.capacity;
}

// One call of a range (the one-call, or on `context`) into a buffer of
// exactly the room it is told, against the reference's reading of it.
void RequireRangeAgrees(const std::uint8_t* data, std::size_t size, const AskedRange& asked,
                        std::size_t n, tesserine_decompressor* context) {
  const Decoded expected =
      tesserine_reference::DecodeReferenceRange(data, size, asked.offset, asked.length);
  const std::size_t capacity = BufferFor(asked, n);
  ExactBuffer out(capacity);
  out.FillUntouched();
  const tesserine_result result =
      context == nullptr
          ? tesserine_decompress_range(data, size, asked.offset, asked.length, out.data(), capacity)
          : tesserine_decompress_range_using(context, data, size, asked.offset, asked.length,
                                             out.data(), capacity);
  if (!out.GuardIntact()) Stop("a range restore wrote past its buffer");
  const bool inside =
      expected.verdict == Verdict::kRestored || expected.verdict == Verdict::kIndexPastPool;
  if (inside && capacity < asked.length) {
    if (result != TESSERINE_ERROR_CAPACITY_TOO_SMALL || !out.Untouched())
      Stop("a range restore into a capacity too small was not refused untouched");
    return;
  }
  RequireSameReason(result, expected, context == nullptr ? "tesserine_decompress_range"
                                                         : "tesserine_decompress_range_using");
  if (result != TESSERINE_SUCCESS) {
    if (!out.Untouched() && expected.verdict != Verdict::kIndexPastPool)
      Stop("a range refused before its copies wrote into its buffer");
    return;
  }
  if (asked.length > 0 && std::memcmp(out.data(), expected.text.data(), asked.length) != 0)
    Stop("a range restore gives other bytes than the reference reader");
  for (std::size_t i = asked.length; i < capacity; ++i)
    if (out.data()[i] != ExactBuffer::kUntouchedByte) Stop("a range restore wrote past its length");
}

// The range rebuild on workers in slices of 1 to 64 blocks, where the
// fields and the length pass: the same bytes, and for a damaged index in
// the range the first one in text order, the reference's.
void RequireFineRangeSlicesAgree(const std::uint8_t* data, std::size_t size,
                                 const AskedRange& asked, const tesserine::ContainerFields& fields,
                                 std::uint32_t pick) {
  const Decoded expected =
      tesserine_reference::DecodeReferenceRange(data, size, asked.offset, asked.length);
  const std::size_t n = fields.original_size;
  const std::size_t capacity = std::min(asked.length, n + 1);
  ExactBuffer out(capacity);
  tesserine::RebuildOptions options;
  options.workers = WorkersOf(pick);
  options.fewest_blocks = 1 + (pick / 5) % 64;
  const tesserine::CodecResult sliced = tesserine::RebuildRange(
      fields, data + tesserine::kPrefixLength, size - tesserine::kPrefixLength, asked.offset,
      asked.length, out.data(), capacity, options);
  if (!out.GuardIntact()) Stop("the range rebuild on workers wrote past its buffer");
  const tesserine::CodecStatus status =
      expected.verdict == Verdict::kRestored       ? tesserine::CodecStatus::kOk
      : expected.verdict == Verdict::kIndexPastPool ? tesserine::CodecStatus::kTriadOutOfRange
                                                    : tesserine::CodecStatus::kRangeOutsideText;
  if (sliced.status != status) Stop("the range rebuild on workers and the reference disagree");
  if (status == tesserine::CodecStatus::kOk && asked.length > 0 &&
      std::memcmp(out.data(), expected.text.data(), asked.length) != 0)
    Stop("the range rebuild on workers gives other bytes than the reference reader");
  if (status == tesserine::CodecStatus::kTriadOutOfRange &&
      (sliced.found != TriadAt(data, fields.pool_length, expected.bad_block) ||
       sliced.limit != std::int64_t(tesserine::PoolEntries(fields))))
    Stop("the range rebuild on workers names another triad than the range's first damaged one");
}

void RequireRangesAgree(const std::uint8_t* data, std::size_t size, const Decoded& whole) {
  const bool fields_pass = tesserine_reference::FieldsAndLengthPass(whole);
  // Without fields, any range: it is refused for the container's reason.
  const std::size_t n = fields_pass ? TextLength(whole) : 300;
  const std::uint32_t pick = Pick(data, size);
  for (const AskedRange& asked : RangesToAsk(data, size, n)) {
    RequireRangeAgrees(data, size, asked, n, nullptr);
    RequireRangeAgrees(data, size, asked, n, ContextOf(pick / 11));
    if (fields_pass) RequireFineRangeSlicesAgree(data, size, asked, FieldsOf(whole), pick);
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
  RequireRangesAgree(data, size, expected);
  return 0;
}
