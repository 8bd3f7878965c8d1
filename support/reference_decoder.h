// A container reader written from doc/format.md alone, to judge the
// program's and the library's restores: it reads the container one byte at
// a time, checks each field in the order the file holds them, and either
// rebuilds the text or names the one reason the format gives for refusing
// the container. It shares no code with the decompressor, so that a fault
// there is not repeated here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesserine_reference {

// What the reader makes of a container: the text, or why there is none.
// The refusals come in the order the reader meets them.
enum class Verdict {
  kRestored,
  kTooShort,            // fewer than the 279 bytes of header and fields
  kOrderZero,           // BB_Order is 0
  kSizeOutOfRange,      // Original_Size negative or above 402,653,184
  kPoolLengthNotWhole,  // BB_Length negative or not a multiple of the order
  kTooManyEntries,      // more pool entries than a triad can name
  kTruncated,           // shorter than the fields announce
  kTooLong,             // longer than the fields announce
  kIndexPastPool,       // a triad names an entry at or past the pool's end
  kRangeOutside,        // a range's reading alone: the range runs past the text
};

// The three fields as the container holds them; read only when the
// container has its 279 bytes.
struct Fields {
  unsigned order = 0;
  std::int32_t text_size = 0;
  std::int32_t pool_length = 0;
};

struct Decoded {
  Verdict verdict = Verdict::kTooShort;
  Fields fields;
  // The container's whole length as its fields announce it, in 64 bits;
  // set once the fields pass their own checks.
  std::int64_t announced_length = 0;
  // For kIndexPastPool: the whole block whose triad is out of range.
  std::int64_t bad_block = -1;
  // For kRestored: the text, Original_Size bytes.
  std::vector<unsigned char> text;
};

inline constexpr std::size_t kFieldsEnd = 279;  // header (270) and fields (9)
inline constexpr std::int32_t kLongestText = 402653184;
inline constexpr std::int64_t kMostPoolEntries = 16777216;

// Reads the `length` bytes at `container` (null only when `length` is 0).
Decoded DecodeReference(const unsigned char* container, std::size_t length);

// Reads bytes offset .. offset + count - 1 of the text of the `length`
// bytes at `container` as a reader of a range does: the fields and the
// length checked as DecodeReference checks them, then the range against
// the text's size (kRangeOutside), then for each byte of the range in turn
// the triad of its block (kIndexPastPool, `bad_block` the first damaged
// block of the range) or its literal byte. No other triad is read, so damage
// outside the range is not seen. On kRestored, `text` holds the range's
// bytes alone.
Decoded DecodeReferenceRange(const unsigned char* container, std::size_t length,
                             std::size_t offset, std::size_t count);

// Whether the fields and the length passed, so that only the triads (and
// a range) were left to check: the text's size is then the one a restore
// must make room for.
bool FieldsAndLengthPass(const Decoded& decoded);

// A short English name of a verdict, for messages.
const char* VerdictName(Verdict verdict);

}  // namespace tesserine_reference
