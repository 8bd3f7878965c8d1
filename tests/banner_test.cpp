#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "frontend/banner.h"

namespace tesserine {
namespace {

// Each note's label and its number of lines, in printing order.
struct NoteShape {
  const char* label;
  int lines;
};
constexpr NoteShape kNotes[] = {
    {"Note1", 1},  {"Note2", 3},  {"Note3", 1},  {"Note4", 1},  {"Note5", 1},
    {"Note6", 2},  {"Note7", 8},  {"Note8", 1},  {"Note9", 2},  {"NoteA", 15},
    {"NoteB", 1},  {"NoteC", 1},  {"NoteD", 1},  {"NoteE", 1},  {"NoteF", 1},
    {"NoteG", 7},  {"NoteH", 7},  {"NoteI", 31}, {"NoteJ", 23},
};

TEST(BannerTest, TitleThenNotesWithTheirLabelsAndLineCounts) {
  const auto lines = BannerLines();
  ASSERT_EQ(lines.size(), 109u);
  EXPECT_EQ(lines[0], "Tesserine 32bit/64bit rev.2.\n");
  std::size_t at = 1;
  for (const NoteShape& note : kNotes) {
    ASSERT_LT(at, lines.size());
    EXPECT_EQ(lines[at].substr(0, 7), std::string(note.label) + ": ") << note.label;
    for (int i = 1; i < note.lines; ++i)
      EXPECT_EQ(lines[at + i].substr(0, 7), "       ") << note.label << " line " << i + 1;
    at += note.lines;
  }
  EXPECT_EQ(at, lines.size());
  for (const std::string_view line : lines) {
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;  // one line break, at the end
  }
}

TEST(BannerTest, QuotedNotesStandVerbatim) {
  const auto lines = BannerLines();
  EXPECT_EQ(lines[1], "Note1: This is the precursor of Brindlecot Marrowquillage - a superfast-low-performance TEXT decompressor.\n");
  EXPECT_EQ(lines[2], "Note2: The niftiness lies in readiness for multi-threading and mostly in boosting the search by having the BBs.\n");
  EXPECT_EQ(lines[3], "       The decompressor would upload (at burst speed) the BB data and then read-and-decode one-by-one the\n");
  EXPECT_EQ(lines[4], "       triads (BB pool/array indexes), that is a simple copying. The pool houses up to 256*256*256 BBs/elements.\n");
  EXPECT_EQ(lines[7], "Note5: Maximum size of input text file is arbitrary - 384MB, in fact 384MB+4*384MB must be less than 19??MB.\n");
  EXPECT_EQ(lines[9], "       The header is 270 bytes long followed by BBs and triads/indexes and the eventual remainder/literals.\n");
  EXPECT_EQ(lines[37], "NoteC: Got it? The B note has two meanings: 1] for faster 2] for additional/other fast.\n");
  EXPECT_EQ(lines[38], "NoteD: Got it? The C note has two meanings: 1] for quicker/tighter 2] for additional/other quick/tight.\n");
  EXPECT_EQ(lines[39], "NoteE: Since r.2- a new Quicksort function is in use due to the bugginess of the old.\n");
  EXPECT_EQ(lines[40], "NoteF: A stupid bug (one triad was missing) was crushed also.\n");
}

}  // namespace
}  // namespace tesserine
