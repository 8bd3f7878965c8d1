// The reference reader (support/reference_decoder.h) over containers made
// by hand, one case per reason the format gives for refusing a container
// and per edge a restore must take, and its reading of ranges: the judge of the fuzzers is checked on
// its own before it judges anything. The two examples of doc/format.md are
// typed in from its text, and must also be what the library writes for
// their texts. Prints each failed case; exits 1 when there is one.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reference_decoder.h"
#include "tesserine.h"

namespace {

using tesserine_reference::Verdict;
using Bytes = std::string;

// The 270 header bytes as doc/format.md lists them.
Bytes Header() {
  // The literal's closing \x1a is byte 26, the code that the header's own text names. It lands at
  // index 269, the last of the 270 bytes, so the order byte follows at 270. An edit that changes
  // the length of this text shifts every field after it.
  return Bytes("[Brindlecot_Marrowquillage_revision_1]\n") +
         "The file format after the ASCII code 026: \n" + "1 byte for BB_Order, \n" +
         "4bytes for Original_Size, \n" + "4bytes for BB length, \n" + "BB itself, \n" +
         "3*(Original_Size/BB_Order) bytes of indexes followed by the "
         "(Original_Size%BB_Order) bytes of literals.\x1a";
}

void AppendLittleEndian32(Bytes* bytes, std::int64_t value) {
  // Conversion to unsigned wraps modulo 2^32, so a negative value gets its two's complement bytes:
  // -1 becomes FF FF FF FF and -7 becomes F9 FF FF FF. That lets the cases hold sizes and pool
  // lengths below zero.
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) bytes->push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// A container from its fields and payload, consistent or not.
Bytes Container(unsigned order, std::int64_t text_size, std::int64_t pool_length,
                const Bytes& payload) {
  // Nothing is checked here, so a case can state fields that its payload contradicts. The order
  // goes to offset 270, the text size to 271, the pool length to 275, and the payload starts at
  // 279. Only the low byte of the order is kept, which is enough for 0 to 255.
  Bytes bytes = Header();
  bytes.push_back(static_cast<char>(order));
  AppendLittleEndian32(&bytes, text_size);
  AppendLittleEndian32(&bytes, pool_length);
  return bytes + payload;
}

// Low byte first: 259 is 0x000103 and gives 03 01 00. The braces build the string from three
// chars, so zero bytes stay in it. An index must be below 2^24, as higher bits are lost.
Bytes Triad(std::uint32_t index) {
  return Bytes{static_cast<char>(index & 0xFF), static_cast<char>((index >> 8) & 0xFF),
               static_cast<char>(index >> 16)};
}

// `count` one-byte entries 0, 1, 2, ...: a pool of order 1.
Bytes CountingPool(std::uint32_t count) {
  Bytes pool;
  // Values repeat after 256 entries, so entry 259 holds 259 & 0xFF = 3.
  for (std::uint32_t i = 0; i < count; ++i) pool.push_back(static_cast<char>(i & 0xFF));
  return pool;
}

// The two examples of doc/format.md.
const Bytes kFirstExampleText = "abcdefgabcdefgXY";
Bytes FirstExample() {
  // 16 bytes at order 7 make 16 / 7 = 2 triads and 16 % 7 = 2 literals, and the 63 pool bytes are
  // 9 entries. Both triads name entry 0, "abcdefg". In all 279 + 63 + 6 + 2 = 350 bytes.
  return Container(7, 16, 63,
                   "abcdefgbcdefgXbcdefgacdefgXYcdefgabdefgabcefgabcdfgabcdegabcdef" + Triad(0) +
                       Triad(0) + "XY");
}
const Bytes kSecondExampleText = "abcdefgXYZabcdefg";
Bytes SecondExample() {
  // Entry 3 is "abcdefg" and entry 0 is "XYZabcd"; with the 3 literals "efg" they give the 17
  // bytes. In all 279 + 70 + 6 + 3 = 358 bytes.
  return Container(7, 17, 70,
                   "XYZabcdYZabcdeZabcdefabcdefgbcdefgXcdefgXYdefgXYZefgXYZafgXYZabgXYZabc" +
                       Triad(3) + Triad(0) + "efg");
}

// The container comes by value, so the caller's copy stays as it was for the cases that follow.
// The place must lie inside it.
Bytes WithHeaderByte(Bytes container, std::size_t at, char value) {
  container[at] = value;
  return container;
}

struct Case {
  const char* name;
  Bytes container;
  Verdict verdict;
  // Empty for a refusal, and compared then too: a reader that refuses but leaves restored bytes
  // behind fails the case.
  Bytes text;  // the restored text, when kRestored
};

std::vector<Case> Cases() {
  const Bytes first = FirstExample();
  // Entry 0 is "abcdefg" and entry 1 "hijklmn", so index 1 is the last valid one and 2 the first
  // past the pool. Index 0x010000 has two zero low bytes: a reader that dropped the high byte
  // would take it for entry 0.
  const Bytes pool_of_two = "abcdefghijklmn";  // two entries of order 7
  // Cases with two faults fix which one is reported: order before text size, text size before pool
  // length, entry count before truncation. The length past 32 bits is 279 + 2147483520 + 3 *
  // 1579032 + 24 = 2152220919, above the signed limit of 2147483647.
  return {
      {"the 350-byte example", first, Verdict::kRestored, kFirstExampleText},
      {"the 358-byte example, a triad of 3", SecondExample(), Verdict::kRestored,
       kSecondExampleText},
      {"a changed header restores", WithHeaderByte(first, 0, 'x'), Verdict::kRestored,
       kFirstExampleText},
      {"the header's last byte changed", WithHeaderByte(first, 269, 0), Verdict::kRestored,
       kFirstExampleText},
      {"no bytes", "", Verdict::kTooShort, ""},
      {"278 bytes", first.substr(0, 278), Verdict::kTooShort, ""},
      {"an empty text: fields only", Container(7, 0, 0, ""), Verdict::kRestored, ""},
      {"literal bytes only", Container(7, 6, 0, "abcdef"), Verdict::kRestored, "abcdef"},
      {"order 0", Container(0, 16, 63, first.substr(279)), Verdict::kOrderZero, ""},
      {"order 0 before a bad size", Container(0, -1, -1, ""), Verdict::kOrderZero, ""},
      {"order 1, the triad 03 01 00 names entry 259",
       Container(1, 1, 260, CountingPool(260) + Triad(259)), Verdict::kRestored, Bytes(1, '\x03')},
      {"order 255, one block and a literal",
       Container(255, 256, 255, Bytes(255, 'q') + Triad(0) + "z"), Verdict::kRestored,
       Bytes(255, 'q') + "z"},
      {"text size -1", Container(7, -1, 0, ""), Verdict::kSizeOutOfRange, ""},
      {"text size one past the longest", Container(7, 402653185, 0, ""),
       Verdict::kSizeOutOfRange, ""},
      {"the longest text size is a size", Container(255, 402653184, 0, ""), Verdict::kTruncated,
       ""},
      {"text size out of range before a bad pool", Container(7, -1, 5, ""),
       Verdict::kSizeOutOfRange, ""},
      {"pool length -7", Container(7, 0, -7, ""), Verdict::kPoolLengthNotWhole, ""},
      {"pool length not a multiple of the order", Container(7, 0, 5, "abcde"),
       Verdict::kPoolLengthNotWhole, ""},
      {"one pool entry more than a triad names", Container(1, 0, 16777217, ""),
       Verdict::kTooManyEntries, ""},
      {"as many pool entries as a triad names", Container(1, 0, 16777216, ""),
       Verdict::kTruncated, ""},
      {"a length past 32 bits, computed in 64", Container(255, 402653184, 2147483520, ""),
       Verdict::kTruncated, ""},
      {"one byte short", first.substr(0, first.size() - 1), Verdict::kTruncated, ""},
      {"one byte too many", first + "!", Verdict::kTooLong, ""},
      {"the last entry named", Container(7, 7, 14, pool_of_two + Triad(1)), Verdict::kRestored,
       "hijklmn"},
      {"the entry past the last named", Container(7, 7, 14, pool_of_two + Triad(2)),
       Verdict::kIndexPastPool, ""},
      {"an index past the pool by its high byte",
       Container(7, 14, 14, pool_of_two + Triad(0) + Triad(0x010000)), Verdict::kIndexPastPool,
       ""},
      {"an empty pool with a triad", Container(7, 7, 0, Triad(0)), Verdict::kIndexPastPool, ""},
  };
}

// Whether the reader made of a case what it must; prints the case when not.
bool Judged(const char* name, const tesserine_reference::Decoded& decoded, Verdict verdict,
            const Bytes& expected) {
  const Bytes text(decoded.text.begin(), decoded.text.end());
  if (decoded.verdict == verdict && text == expected) return true;
  std::printf("FAILED: %s: %s, %zu bytes; expected %s, %zu bytes\n", name,
              tesserine_reference::VerdictName(decoded.verdict), text.size(),
              tesserine_reference::VerdictName(verdict), expected.size());
  return false;
}

// A range read of a container, and what the reader must make of it.
struct RangeCase {
  const char* name;
  Bytes container;
  std::size_t offset;
  std::size_t count;
  Verdict verdict;
  Bytes text;  // the range's bytes, when kRestored
};

std::vector<RangeCase> RangeCases() {
  const Bytes first = FirstExample();
  // Two blocks, the second's triad past the pool, and a literal byte.
  const Bytes damaged = Container(7, 15, 14, "abcdefghijklmn" + Triad(1) + Triad(2) + "z");
  return {
      {"the example across its two blocks", first, 5, 4, Verdict::kRestored, "fgab"},
      {"the example's literal bytes", first, 14, 2, Verdict::kRestored, "XY"},
      {"the example's last block and a literal", first, 13, 2, Verdict::kRestored, "gX"},
      {"an empty range at the end", first, 16, 0, Verdict::kRestored, ""},
      {"one byte past the end", first, 16, 1, Verdict::kRangeOutside, ""},
      {"an offset past the end", first, 17, 0, Verdict::kRangeOutside, ""},
      {"a block before a damaged one", damaged, 0, 7, Verdict::kRestored, "hijklmn"},
      {"a literal after a damaged block", damaged, 14, 1, Verdict::kRestored, "z"},
      {"ending in a damaged block", damaged, 6, 2, Verdict::kIndexPastPool, ""},
      {"damaged fields before the range", Container(0, 16, 63, first.substr(279)), 0, 1,
       Verdict::kOrderZero, ""},
      {"a container one byte short", first.substr(0, first.size() - 1), 0, 1,
       Verdict::kTruncated, ""},
  };
}

bool RangePasses(const RangeCase& c) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(c.container.data());
  return Judged(c.name,
                tesserine_reference::DecodeReferenceRange(bytes, c.container.size(), c.offset,
                                                          c.count),
                c.verdict, c.text);
}

// Whether the library writes the bytes typed in for one of the examples.
bool LibraryWrites(const Bytes& text, const Bytes& container) {
  std::vector<unsigned char> written(tesserine_compress_bound(text.size()));
  std::size_t written_size = 0;
  // The success test must come first, since written_size bounds the range that is compared only
  // after a call that succeeded.
  return tesserine_compress(text.data(), text.size(), written.data(), written.size(),
                            &written_size) == TESSERINE_SUCCESS &&
         Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(written_size)) ==
             container;
}

bool Passes(const Case& c) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(c.container.data());
  return Judged(c.name, tesserine_reference::DecodeReference(bytes, c.container.size()),
                c.verdict, c.text);
}

}  // namespace

int main() {
  bool all_pass = true;
  for (const Case& c : Cases()) all_pass = Passes(c) && all_pass;
  for (const RangeCase& c : RangeCases()) all_pass = RangePasses(c) && all_pass;
  if (!LibraryWrites(kFirstExampleText, FirstExample()) ||
      !LibraryWrites(kSecondExampleText, SecondExample())) {
    std::printf("FAILED: the examples typed in are not what the library writes\n");
    all_pass = false;
  }
  std::printf("reference reader: %s\n", all_pass ? "every case passes" : "a case failed");
  return all_pass ? 0 : 1;
}
