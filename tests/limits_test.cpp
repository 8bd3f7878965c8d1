// The program at its limits: the longest text it takes, and the most
// distinct blocks a triad can address. Long runs, labelled "long".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "test_containers.h"

namespace tesserine {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::CliTest;
using testing::LastLine;
using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

constexpr std::size_t kLongestText = 402653184;
constexpr std::size_t kMostBlocks = 16777216;

// A sequence over `k` symbols from 'a' in which every window of `n`
// symbols occurs once, followed by its first n - 1 symbols again, so that
// all k^n windows of the result are distinct.
Bytes DeBruijnText(int k, int n) {
  Bytes text;
  std::vector<int> a(static_cast<std::size_t>(n) + 1, 0);
  // Appends the Lyndon words of length dividing n, in order.
  auto extend = [&](auto&& self, int t, int p) -> void {
    if (t > n) {
      if (n % p == 0)
        for (int j = 1; j <= p; ++j) text += static_cast<char>('a' + a[std::size_t(j)]);
      return;
    }
    a[std::size_t(t)] = a[std::size_t(t - p)];
    self(self, t + 1, p);
    for (int j = a[std::size_t(t - p)] + 1; j < k; ++j) {
      a[std::size_t(t)] = j;
      self(self, t + 1, t);
    }
  };
  extend(extend, 1, 1);
  return text + text.substr(0, static_cast<std::size_t>(n - 1));
}

TEST_F(CliTest, TheLongestTextSurvivesCompressionAndDecompression) {
  // 1,000 distinct bytes over and over, cut to the limit.
  const Bytes text = testing::RepeatedRecord(kLongestText, 11);
  WriteFileBytes(Path("t.txt"), text);
  const ProgramRun run = Tesserine("t.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Patternlen:7|402653184-7+1|linecounterRL:1000|402652178\n"),
            std::string::npos);
  fs::remove(Path("t.txt"));
  ASSERT_EQ(Tesserine("t.txt.QQ").status, 255);
  EXPECT_TRUE(ReadFileBytes(Path("t.txt")) == text);
}

TEST_F(CliTest, AsManyDistinctBlocksAsTriadsAddressAreAccepted) {
  const Bytes text = DeBruijnText(11, 7).substr(0, kMostBlocks + 6);
  WriteFileBytes(Path("t.txt"), text);
  const ProgramRun run = Tesserine("t.txt");
  ASSERT_EQ(run.status, 0) << LastLine(run.out);
  EXPECT_NE(run.out.find("Patternlen:7|16777222-7+1|linecounterRL:16777216|0\n"),
            std::string::npos);
  EXPECT_EQ(fs::file_size(Path("BB007.txt")), 7 * kMostBlocks);
  fs::remove(Path("t.txt"));
  ASSERT_EQ(Tesserine("t.txt.QQ").status, 255);
  EXPECT_TRUE(ReadFileBytes(Path("t.txt")) == text);
}

TEST_F(CliTest, OneDistinctBlockMoreStopsAfterTheCensusLine) {
  WriteFileBytes(Path("t.txt"), DeBruijnText(11, 7).substr(0, kMostBlocks + 7));
  const ProgramRun run = Tesserine("t.txt");
  EXPECT_EQ(run.status, 255);  // -1
  const std::string ending =
      "Patternlen:7|16777223-7+1|linecounterRL:16777217|0\n"
      "\nTesserine: Overflow! BBs exceed the 16,777,216 limit.\n";
  ASSERT_GE(run.out.size(), ending.size());
  EXPECT_EQ(run.out.substr(run.out.size() - ending.size()), ending);
  EXPECT_EQ(fs::file_size(Path("BB007.txt")), 7 * (kMostBlocks + 1));  // all of them
  EXPECT_EQ(Files(), (std::set<std::string>{"t.txt", "BB007.txt"}));
}

}  // namespace
}  // namespace tesserine
