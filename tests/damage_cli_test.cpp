// Damaged containers through the whole program: cut, changed byte by byte,
// and with each field at its edge values. Whatever the damage, the run stays
// inside its buffers; what the format can tell is refused with status 1 and
// a message, and the old output is left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "formats/container.h"
#include "program_run.h"
#include "test_containers.h"

namespace tesserine {
namespace {

using testing::Bytes;
using testing::CliTest;
using testing::kSampleContainer;
using testing::LastLine;
using testing::ProgramRun;

struct Damage {
  const char* what;
  void (*apply)(Bytes* container);
  const char* message_start;
};

const Damage kDamages[] = {
    {"empty file", [](Bytes* c) { c->clear(); }, "Tesserine: notes.txt.QQ is not a container"},
    {"header only", [](Bytes* c) { c->resize(270); }, "Tesserine: notes.txt.QQ is not a container"},
    {"one field byte short", [](Bytes* c) { c->resize(278); }, "Tesserine: notes.txt.QQ is not a container"},
    {"fields only", [](Bytes* c) { c->resize(279); }, "Tesserine: notes.txt.QQ is damaged or cut short"},
    {"last byte missing", [](Bytes* c) { c->pop_back(); }, "Tesserine: notes.txt.QQ is damaged or cut short"},
    {"order 0", [](Bytes* c) { (*c)[kOrderOffset] = 0; }, "Tesserine: notes.txt.QQ is damaged: its BBs order is 0"},
    {"size -1", [](Bytes* c) { testing::PutField32(c, kOriginalSizeOffset, -1); }, "Tesserine: notes.txt.QQ is damaged: its original file size -1"},
    {"size 0x18000001", [](Bytes* c) { testing::PutField32(c, kOriginalSizeOffset, 0x18000001); }, "Tesserine: notes.txt.QQ is damaged: its original file size"},
    {"pool -1", [](Bytes* c) { testing::PutField32(c, kPoolLengthOffset, -1); }, "Tesserine: notes.txt.QQ is damaged: its BBs pool size -1 is negative"},
    {"pool not whole", [](Bytes* c) { testing::PutField32(c, kPoolLengthOffset, 8280); }, "Tesserine: notes.txt.QQ is damaged: its BBs pool size 8280 is not a whole number"},
    {"pool past the end", [](Bytes* c) { testing::PutField32(c, kPoolLengthOffset, 7 * 100000); }, "Tesserine: notes.txt.QQ is damaged or cut short"},
    {"triad past the pool", [](Bytes* c) { (*c)[kPrefixLength + 8281 + 2] = 0x7F; }, "Tesserine: notes.txt.QQ is damaged: a triad names BB"},
};

TEST_F(CliTest, DamagedContainersAreRefusedAndTheOldOutputSurvives) {
  const Bytes good = testing::ReadFileBytes(kSampleContainer);
  for (const Damage& damage : kDamages) {
    Bytes container = good;
    damage.apply(&container);
    testing::WriteFileBytes(Path("notes.txt.QQ"), container);
    testing::WriteFileBytes(Path("notes.txt"), "precious");

    const ProgramRun run = Tesserine("notes.txt.QQ");
    EXPECT_EQ(run.status, 1) << damage.what;
    EXPECT_EQ(LastLine(run.out).rfind(damage.message_start, 0), 0u)
        << damage.what << ": " << LastLine(run.out);
    EXPECT_EQ(testing::ReadFileBytes(Path("notes.txt")), "precious") << damage.what;
    EXPECT_EQ(Files(), (std::set<std::string>{"notes.txt", "notes.txt.QQ"})) << damage.what;
  }
}

// A small container cut at every length, and with each byte of its fields,
// its triads and its literals (and the ends of its header and pool)
// complemented in turn, through the whole program. (A restore ends with the
// memory-copy benchmark, a quarter of a second, so not every header and pool
// byte is tried here; the in-memory tests flip every bit.) A cut is always
// refused. A changed byte is refused when the format can tell (status 1, a
// message, the old output untouched, no stray file), or restores some text
// of exactly the length the fields give: the format has no checksum. Never a
// crash.
TEST_F(CliTest, EveryCutAndEveryChangedByteOfASmallContainer) {
  const Bytes good = testing::MakeContainer("abcdefgabcdefgXY", 7);
  const std::set<std::string> before{"t.txt", "t.txt.QQ"};
  const auto check_refused = [&](const ProgramRun& run, const std::string& what) {
    EXPECT_EQ(run.status, 1) << what;
    EXPECT_EQ(LastLine(run.out).rfind("Tesserine: ", 0), 0u) << what << ": " << LastLine(run.out);
    EXPECT_EQ(testing::ReadFileBytes(Path("t.txt")), "precious") << what;
    EXPECT_EQ(Files(), before) << what;
  };
#if defined(__SANITIZE_ADDRESS__)
  // A sanitized run takes a quarter of a second to start: every fifth cut,
  // and the ones at each boundary of the layout.
  constexpr std::size_t kCutStride = 5;
#else
  constexpr std::size_t kCutStride = 1;
#endif
  for (std::size_t length = 0; length < good.size(); ++length) {
    const bool at_boundary = length + 1 == kHeaderLength || length == kHeaderLength ||
                             length + 1 == kPrefixLength || length == kPrefixLength ||
                             length == kPrefixLength + 63 || length + 1 == good.size();
    if (length % kCutStride != 0 && !at_boundary) continue;
    testing::WriteFileBytes(Path("t.txt.QQ"), good.substr(0, length));
    testing::WriteFileBytes(Path("t.txt"), "precious");
    check_refused(Tesserine("t.txt.QQ"), "cut at " + std::to_string(length));
  }
  std::vector<std::size_t> places = {0, kHeaderLength - 1, kPrefixLength, kPrefixLength + 62};
  for (std::size_t at = kOrderOffset; at < kPrefixLength; ++at) places.push_back(at);
  for (std::size_t at = kPrefixLength + 63; at < good.size(); ++at) places.push_back(at);
  for (const std::size_t at : places) {
    Bytes container = good;
    container[at] = static_cast<char>(~container[at]);
    testing::WriteFileBytes(Path("t.txt.QQ"), container);
    testing::WriteFileBytes(Path("t.txt"), "precious");
    const ProgramRun run = Tesserine("t.txt.QQ");
    const std::string what = "byte " + std::to_string(at) + " changed";
    if (run.status == 1) {
      check_refused(run, what);
      continue;
    }
    ASSERT_EQ(run.status, 255) << what << ": " << LastLine(run.out);
    const ContainerFields fields = testing::FieldsOf(container);
    EXPECT_EQ(testing::ReadFileBytes(Path("t.txt")).size(), std::size_t(fields.original_size))
        << what;
    if (at < kHeaderLength)  // the header is skipped, not examined
      EXPECT_EQ(testing::ReadFileBytes(Path("t.txt")), "abcdefgabcdefgXY") << what;
  }
}


// A container with one field at an edge value, and what the program makes of
// it: a refusal whose last line is `refusal`, or, when that is empty, the
// text `restored`.
struct EdgeCase {
  std::string what;
  Bytes container;
  std::string refusal;
  Bytes restored;
  std::int64_t file_length = 0;  // when not 0, the file goes on as a hole to this length
};

Bytes WithByte(Bytes container, std::size_t at, unsigned char value) {
  container[at] = static_cast<char>(value);
  return container;
}

Bytes WithField(Bytes container, std::size_t offset, std::int32_t value) {
  testing::PutField32(&container, offset, value);
  return container;
}

// Triad `i` of the 16-byte example set to pool entry `entry`.
Bytes WithTriad(Bytes container, int i, std::uint32_t entry) {
  for (int b = 0; b < 3; ++b)
    container[kPrefixLength + 63 + 3 * std::size_t(i) + std::size_t(b)] =
        static_cast<char>(entry >> (8 * b));
  return container;
}

std::vector<EdgeCase> EdgeCases() {
  const Bytes text = "abcdefgabcdefgXY";
  const Bytes small = testing::MakeContainer(text, 7);  // 350 bytes: 63 of pool, 2 triads
  const Bytes long_text = testing::EnglishLikeText(600, 2);
  const std::string damaged = "Tesserine: t.txt.QQ is damaged: ";
  const std::string cut = "Tesserine: t.txt.QQ is damaged or cut short: it is 350 bytes long, but its fields need ";
  const std::string not_whole = damaged + "its BBs pool size ";
  const std::string size = damaged + "its original file size ";
  const std::string length = damaged + "it is 350 bytes long, but its fields give a container of ";
  constexpr std::int32_t kOrderOneText = 300000000;  // 900 MB of triads: past the pool buffer
  return {
      // The order, on containers made for it and read into one made for 7.
      {"order 0", WithByte(small, kOrderOffset, 0), damaged + "its BBs order is 0."},
      {"order 1", testing::MakeContainer(text, 1), "", text},
      {"order 8", testing::MakeContainer(text, 8), "", text},
      {"order 9", testing::MakeContainer(text, 9), "", text},
      {"order 255, all literal bytes", testing::MakeContainer(text, 255), "", text},
      {"order 255", testing::MakeContainer(long_text, 255), "", long_text},
      {"order 1 read in order 7", WithByte(small, kOrderOffset, 1), cut + "390."},
      {"order 8 read in order 7", WithByte(small, kOrderOffset, 8),
       not_whole + "63 is not a whole number of 8-byte BBs."},
      {"order 9 read in order 7", WithByte(small, kOrderOffset, 9), cut + "352."},
      {"order 255 read in order 7", WithByte(small, kOrderOffset, 255),
       not_whole + "63 is not a whole number of 255-byte BBs."},
      // The text's size.
      {"size -1", WithField(small, kOriginalSizeOffset, -1), size + "-1 is outside 0 to 402653184."},
      {"size 0, an empty text", testing::LayContainer(7, 0, 0, ""), "", ""},
      {"size 0 with triads", WithField(small, kOriginalSizeOffset, 0), length + "342."},
      {"size one short", WithField(small, kOriginalSizeOffset, 15), length + "349."},
      {"size one more", WithField(small, kOriginalSizeOffset, 17), cut + "351."},
      {"size 0x18000000", WithField(small, kOriginalSizeOffset, 0x18000000), cut + "172565994."},
      {"size 0x18000001", WithField(small, kOriginalSizeOffset, 0x18000001),
       size + "402653185 is outside 0 to 402653184."},
      {"size 0x7FFFFFFF", WithField(small, kOriginalSizeOffset, 0x7FFFFFFF),
       size + "2147483647 is outside 0 to 402653184."},
      // The pool's length.
      {"pool -1", WithField(small, kPoolLengthOffset, -1), not_whole + "-1 is negative."},
      {"pool not a whole number", WithField(small, kPoolLengthOffset, 62),
       not_whole + "62 is not a whole number of 7-byte BBs."},
      {"pool one block more", WithField(small, kPoolLengthOffset, 70), cut + "357."},
      {"pool of more entries than triads can name",
       WithField(small, kPoolLengthOffset, 7 * 16777217),
       not_whole + "117440519 holds more than 16,777,216 BBs of 7 bytes."},
      {"pool of the most entries", WithField(small, kPoolLengthOffset, 7 * 16777216),
       cut + "117440799."},
      {"pool 0x7FFFFFFE", WithField(small, kPoolLengthOffset, 0x7FFFFFFE),
       not_whole + "2147483646 holds more than 16,777,216 BBs of 7 bytes."},
      {"order 1 past the pool buffer, file as long",
       testing::LayContainer(1, kOrderOneText, 1, ""),
       "Tesserine: t.txt.QQ is damaged or too large to restore: decoding it would need 900000009"
       " bytes of a buffer that holds 671088641.",
       "", std::int64_t{kPrefixLength} + 1 + 3 * std::int64_t{kOrderOneText}},
      {"empty pool with triads", testing::LayContainer(7, 16, 0, Bytes(6, '\0') + "XY"),
       damaged + "a triad names BB 0, but its pool holds 0 BBs."},
      // The triads.
      {"a triad names the last entry", WithTriad(small, 1, 8), "", "abcdefggabcdefXY"},
      {"a triad names the entry past the last", WithTriad(small, 1, 9),
       damaged + "a triad names BB 9, but its pool holds 9 BBs."},
      {"a triad names the highest index", WithTriad(small, 0, 0xFFFFFF),
       damaged + "a triad names BB 16777215, but its pool holds 9 BBs."},
      // Of two damaged triads the first in the text is named, not the larger.
      {"two triads name entries past the last", WithTriad(WithTriad(small, 0, 12), 1, 0xFFFFFF),
       damaged + "a triad names BB 12, but its pool holds 9 BBs."},
  };
}

TEST_F(CliTest, EachFieldAtItsEdgeValues) {
  for (const EdgeCase& edge : EdgeCases()) {
    testing::WriteFileBytes(Path("t.txt.QQ"), edge.container);
    if (edge.file_length != 0) ASSERT_EQ(truncate(Path("t.txt.QQ").c_str(), edge.file_length), 0);
    testing::WriteFileBytes(Path("t.txt"), "precious");
    const ProgramRun run = Tesserine("t.txt.QQ");
    EXPECT_EQ(Files(), (std::set<std::string>{"t.txt", "t.txt.QQ"})) << edge.what;
    if (!edge.refusal.empty()) {
      EXPECT_EQ(run.status, 1) << edge.what;
      EXPECT_EQ(LastLine(run.out), edge.refusal) << edge.what;
      EXPECT_EQ(testing::ReadFileBytes(Path("t.txt")), "precious") << edge.what;
    } else {
      EXPECT_EQ(run.status, 255) << edge.what << ": " << LastLine(run.out);
      EXPECT_EQ(testing::ReadFileBytes(Path("t.txt")), edge.restored) << edge.what;
    }
  }
}

}  // namespace
}  // namespace tesserine
