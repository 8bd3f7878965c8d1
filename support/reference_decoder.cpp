#include "reference_decoder.h"

namespace tesserine_reference {
namespace {

constexpr std::size_t kOrderAt = 270;
constexpr std::size_t kTextSizeAt = 271;
constexpr std::size_t kPoolLengthAt = 275;

// A little-endian signed 32-bit field, its bytes taken one at a time.
std::int32_t ReadSigned32(const unsigned char* container, std::size_t at) {
  // The loop starts at the highest byte: 2C 01 00 00 gives 0x0000012C, which is 300, and FF FF FF
  // FF becomes -1 in the final cast.
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | container[at + i];
  return static_cast<std::int32_t>(value);  // two's complement, as C++20 defines it
}

// The index a triad at `at` names: its low byte first.
std::int64_t ReadTriad(const unsigned char* container, std::int64_t at) {
  const auto place = static_cast<std::size_t>(at);
  return std::int64_t{container[place]} | (std::int64_t{container[place + 1]} << 8) |
         (std::int64_t{container[place + 2]} << 16);
}

// Step 2 of the reading: the fields alone, in file order.
Verdict CheckFields(const Fields& fields) {
  const std::int64_t order = fields.order;
  if (order == 0) return Verdict::kOrderZero;
  if (fields.text_size < 0 || fields.text_size > kLongestText) return Verdict::kSizeOutOfRange;
  // The sign needs its own test: -14 % 7 is 0, so the remainder alone would let a negative length
  // through. A length of 0 passes, as an empty pool.
  if (fields.pool_length < 0 || fields.pool_length % order != 0) return Verdict::kPoolLengthNotWhole;
  // Three bytes hold indexes up to 16,777,215, so exactly 16,777,216 entries still pass.
  if (fields.pool_length / order > kMostPoolEntries) return Verdict::kTooManyEntries;
  return Verdict::kRestored;
}

// Step 3: 279 + P + 3 * (N / R) + N mod R, in 64 bits.
std::int64_t AnnouncedLength(const Fields& fields) {
  const std::int64_t order = fields.order;
  // Order 7, text size 24 and pool length 21 announce 279 + 21 + 3 * 3 + 3 = 312 bytes.
  return std::int64_t{kFieldsEnd} + fields.pool_length + 3 * (fields.text_size / order) +
         fields.text_size % order;
}

// Steps 4 and 5: each triad's entry, then the literal bytes, appended one
// byte at a time.
void Rebuild(const unsigned char* container, Decoded* decoded) {
  const Fields& fields = decoded->fields;
  const std::int64_t order = fields.order;
  const std::int64_t entries = fields.pool_length / order;
  const std::int64_t blocks = fields.text_size / order;
  const std::int64_t literals = fields.text_size % order;
  const std::int64_t pool_at = kFieldsEnd;
  const std::int64_t triads_at = pool_at + fields.pool_length;
  decoded->text.reserve(static_cast<std::size_t>(fields.text_size));
  for (std::int64_t block = 0; block < blocks; ++block) {
    const std::int64_t index = ReadTriad(container, triads_at + 3 * block);
    // Valid indexes end at entries - 1, so with an empty pool even index 0 is refused.
    if (index >= entries) {
      decoded->verdict = Verdict::kIndexPastPool;
      decoded->bad_block = block;
      // Blocks before the bad one are already appended; clearing them keeps partial text out of a
      // refusal.
      decoded->text.clear();
      return;
    }
    for (std::int64_t i = 0; i < order; ++i)
      decoded->text.push_back(container[static_cast<std::size_t>(pool_at + index * order + i)]);
  }
  const std::int64_t literals_at = triads_at + 3 * blocks;
  for (std::int64_t i = 0; i < literals; ++i)
    decoded->text.push_back(container[static_cast<std::size_t>(literals_at + i)]);
  decoded->verdict = Verdict::kRestored;
}

// Steps 1 to 3: the fields and the container's length. kRestored when
// only the triads are left to read.
Decoded CheckFieldsAndLength(const unsigned char* container, std::size_t length) {
  Decoded decoded;
  if (length < kFieldsEnd) {
    decoded.verdict = Verdict::kTooShort;
    return decoded;
  }
  // The header's 270 bytes are skipped unread: a reader accepts any.
  decoded.fields.order = container[kOrderAt];
  decoded.fields.text_size = ReadSigned32(container, kTextSizeAt);
  decoded.fields.pool_length = ReadSigned32(container, kPoolLengthAt);
  decoded.verdict = CheckFields(decoded.fields);
  if (decoded.verdict != Verdict::kRestored) return decoded;

  decoded.announced_length = AnnouncedLength(decoded.fields);
  const auto actual = static_cast<std::int64_t>(length);
  if (actual < decoded.announced_length) decoded.verdict = Verdict::kTruncated;
  if (actual > decoded.announced_length) decoded.verdict = Verdict::kTooLong;
  return decoded;
}

// Text byte `at`: from the pool entry its block's triad names, or from the
// literal bytes past the last whole block. False at a damaged triad,
// whose block goes into `bad_block`.
bool ReadTextByte(const unsigned char* container, const Fields& fields, std::int64_t at,
                  unsigned char* byte, std::int64_t* bad_block) {
  const std::int64_t order = fields.order;
  const std::int64_t blocks = fields.text_size / order;
  const std::int64_t triads_at = std::int64_t{kFieldsEnd} + fields.pool_length;
  const std::int64_t block = at / order;
  if (block >= blocks) {
    *byte = container[static_cast<std::size_t>(triads_at + 3 * blocks + (at - blocks * order))];
    return true;
  }
  const std::int64_t index = ReadTriad(container, triads_at + 3 * block);
  if (index >= fields.pool_length / order) {
    *bad_block = block;
    return false;
  }
  *byte = container[static_cast<std::size_t>(std::int64_t{kFieldsEnd} + index * order +
                                             at % order)];
  return true;
}

}  // namespace

Decoded DecodeReference(const unsigned char* container, std::size_t length) {
  Decoded decoded = CheckFieldsAndLength(container, length);
  if (decoded.verdict == Verdict::kRestored) Rebuild(container, &decoded);
  return decoded;
}

Decoded DecodeReferenceRange(const unsigned char* container, std::size_t length,
                             std::size_t offset, std::size_t count) {
  Decoded decoded = CheckFieldsAndLength(container, length);
  if (decoded.verdict != Verdict::kRestored) return decoded;
  const auto text_size = static_cast<std::size_t>(decoded.fields.text_size);
  if (offset > text_size || count > text_size - offset) {
    decoded.verdict = Verdict::kRangeOutside;
    return decoded;
  }
  for (std::size_t at = offset; at < offset + count; ++at) {
    unsigned char byte = 0;
    if (!ReadTextByte(container, decoded.fields, static_cast<std::int64_t>(at), &byte,
                      &decoded.bad_block)) {
      decoded.verdict = Verdict::kIndexPastPool;
      decoded.text.clear();
      return decoded;
    }
    decoded.text.push_back(byte);
  }
  return decoded;
}

bool FieldsAndLengthPass(const Decoded& decoded) {
  return decoded.verdict == Verdict::kRestored || decoded.verdict == Verdict::kIndexPastPool ||
         decoded.verdict == Verdict::kRangeOutside;
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kRestored: return "restored";
    case Verdict::kTooShort: return "too short for its fields";
    case Verdict::kOrderZero: return "order 0";
    case Verdict::kSizeOutOfRange: return "text size out of range";
    case Verdict::kPoolLengthNotWhole: return "pool length not a whole number of entries";
    case Verdict::kTooManyEntries: return "more pool entries than a triad names";
    case Verdict::kTruncated: return "shorter than its fields announce";
    case Verdict::kTooLong: return "longer than its fields announce";
    case Verdict::kIndexPastPool: return "a triad past the pool";
    case Verdict::kRangeOutside: return "a range past the text";
  }
  return "an unknown verdict";
}

}  // namespace tesserine_reference
