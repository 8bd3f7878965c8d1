// What the codec (the container, the census, the sorts, the search, the
// rebuild of a text or of a range of it) can meet, and nothing else: it
// opens no file and writes to no stream. The library turns each value into a result of its own; the
// program wraps one in its own failure (base/failure.h) where the codec's
// step was what went wrong.
#pragma once

#include <cstdint>
#include <type_traits>

namespace tesserine {

enum class CodecStatus {
  kOk,                  // the step finished; nothing to report
  kOutOfMemory,         // working memory was denied: `found` the bytes asked for, or 0
  kTextTooLarge,        // the text is longer than 402,653,184 bytes
  kTooManyBlocks,       // more distinct blocks than a triad can address
  kBufferTooSmall,      // a payload or a text needs more room than the buffer given:
                        // `found` the bytes needed, `limit` the room
  kContainerTooShort,   // fewer bytes than the 279 of header and fields
  kBadOrder,            // BB_Order is 0
  kBadOriginalSize,     // Original_Size below 0 or above 402,653,184
  kBadPoolLength,       // BB_Length below 0 or not a whole number of blocks
  kPoolTooLong,         // BB_Length holds more entries than a triad can name
  kContainerTruncated,  // the container ends before the fields' last byte
  kContainerTooLong,    // the container goes on past the fields' last byte
  kTriadOutOfRange,     // a triad names an entry past the pool's end: `found` the
                        // first such triad in text order, `limit` the pool's entries
  kBlockNotInPool,      // the pool given to the encoder lacks a block of the text:
                        // `found` the block's offset in the text
  kRangeOutsideText,    // a range asked of a text does not lie inside it: `found`
                        // the range's first byte, `limit` the text's length
};

// A codec status with the values its message needs: `found` the offending
// value, `limit` the bound it broke. Signed, since a damaged field may hold
// a negative length.
struct CodecResult {
  CodecStatus status = CodecStatus::kOk;
  std::int64_t found = 0;
  std::int64_t limit = 0;
};

// A codec failure with its values, lengths or raw signed fields alike:
// every value the codec reports lies far inside 64 signed bits.
template <typename Found = std::int64_t, typename Limit = std::int64_t>
inline CodecResult CodecFail(CodecStatus status, Found found = 0, Limit limit = 0) {
  static_assert(std::is_integral_v<Found> && std::is_integral_v<Limit>);
  return CodecResult{status, static_cast<std::int64_t>(found), static_cast<std::int64_t>(limit)};
}

inline CodecResult CodecOk() { return CodecResult{}; }

inline bool Succeeded(const CodecResult& result) { return result.status == CodecStatus::kOk; }

}  // namespace tesserine
