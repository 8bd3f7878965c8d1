/*
 * Checks, without running the program, the two steps that work on a file name: choosing
 * decompression from its ending, and cutting the ending off to get the output name. Both work on
 * plain bytes, and neither needs the file to exist.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/command_line.h"

namespace tesserine {
namespace {

struct ModeCase {
  const char* name;
  bool decompress;
};

TEST(ModeTest, ChoosesDecompressionOnlyForADotAndTwoQs) {
  // The last three bytes decide. "Q", "QQ" and the empty name are shorter than that, so the length
  // must be checked before looking back from the end.
  const ModeCase cases[] = {
      {"x.qq", true},      {"x.Qq", true},        {"x.qQ", true},     {"x.QQ", true},
      {"x..QQ", true},     {".QQ", true},         {"dir.d/x.QQ", true}, {"x.QQ.txt", false},
      {"xQQ", false},      {"x,QQ", false},       {"Q", false},       {"QQ", false},
      {"", false},         {"x.Q", false},        {"x.QQ ", false},   {"x.\xd1QQ", false},
      {"notes.txt", false},
  };
  for (const ModeCase& c : cases) EXPECT_EQ(IsDecompressionName(c.name), c.decompress) << c.name;
}

TEST(ModeTest, UpperCasesOnlyAsciiLetters) {
  // 0xF1 is a lower-case letter in Latin-1; a locale-aware conversion could
  // turn it into 0xD1, but the mode test must not.
  EXPECT_FALSE(IsDecompressionName("x.\xf1\xf1"));
  EXPECT_FALSE(IsDecompressionName("x.\xd1\xd1"));
}

// Slashes get no special treatment: "dir.d/x" is cut at the folder's dot and becomes "dir".
TEST(ExtensionStripperTest, CutsBeforeTheLastDotUnlessItIsTheFirstByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"x.QQ", "x"},           {"a.b.QQ", "a.b"},  {"a.b.qq", "a.b"}, {"x..QQ", "x."},
      {"dir.d/x.QQ", "dir.d/x"}, {".QQ", ".QQ"},   {"noext", "noext"}, {"", ""},
      {"dir.d/x", "dir"},      {"a.", "a"},
  };
  for (const auto& [in, out] : cases) {
    std::string name(in);
    // The cut is made in place and name.size() keeps its old value, hence the comparison as C
    // strings.
    StripLastExtension(name.data());
    EXPECT_STREQ(name.c_str(), out) << in;
  }
}

}  // namespace
}  // namespace tesserine
