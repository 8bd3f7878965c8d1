// The banner by its form and by a digest of its text. That the program
// prints it, whole and first, is checked with the program's runs
// (cli_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/banner.h"

namespace tesserine {
namespace {

// FNV-1a, 64 bits: the same value on every system and compiler.
constexpr std::uint64_t Fnv1a64(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3;
  }
  return hash;
}
static_assert(Fnv1a64("") == 0xcbf29ce484222325 && Fnv1a64("a") == 0xaf63dc4c8601ec8c);

TEST(BannerTest, LinesArePrintableAsciiEachWithOneLineBreakAtItsEnd) {
  const auto lines = BannerLines();
  ASSERT_EQ(lines.size(), kBannerLineCount);
  EXPECT_EQ(lines[0], "Tesserine 32bit/64bit rev.2.\n");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    ASSERT_GE(line.size(), 2u) << "line " << i + 1;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "line " << i + 1;
    for (const char c : line.substr(0, line.size() - 1))
      EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << "line " << i + 1 << ": byte " << int(c);
    EXPECT_NE(line[line.size() - 2], ' ') << "line " << i + 1 << " ends in a space";
  }
}

// After the title, each line opens a note, "NoteX: " with X running 1 to 9
// and then A onwards, or carries its note on, indented as far as its text.
TEST(BannerTest, NotesAreLabelledInTurnAndTheirFurtherLinesIndented) {
  const auto lines = BannerLines();
  const std::string labels = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::size_t notes = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.substr(0, 4) == "Note") {
      ASSERT_LT(notes, labels.size()) << "line " << i + 1;
      EXPECT_EQ(line.substr(0, 7), "Note" + labels.substr(notes, 1) + ": ") << "line " << i + 1;
      ++notes;
    } else {
      EXPECT_GT(notes, 0u) << "line " << i + 1 << " carries on no note";
      EXPECT_EQ(line.substr(0, 7), "       ") << "line " << i + 1;
      EXPECT_NE(line[7], ' ') << "line " << i + 1;
    }
  }
  EXPECT_EQ(notes, 19u);  // Note1 to NoteJ
}

// The digest of the whole text, line breaks included. A deliberate change of
// the banner changes it: the new value goes here with that change.
TEST(BannerTest, TextHasItsDigest) {
  std::uint64_t digest = Fnv1a64("");
  std::size_t length = 0;
  for (const std::string_view line : BannerLines()) {
    digest = Fnv1a64(line, digest);
    length += line.size();
  }
  EXPECT_EQ(length, 8297u);
  EXPECT_EQ(digest, 0x4b01b9d10ee41056u);
}

}  // namespace
}  // namespace tesserine
