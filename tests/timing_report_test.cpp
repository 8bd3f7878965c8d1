#include <gtest/gtest.h>

#include <limits>

#include "frontend/timing_report.h"

namespace tesserine {
namespace {

constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

TEST(IntervalTest, CountsBothEndsSoEqualReadingsGiveOne) {
  EXPECT_EQ(IntervalTicks(500, 500), 1.0);
  EXPECT_EQ(IntervalTicks(0, 1703), 1704.0);
  EXPECT_EQ(PrintedTicks(IntervalTicks(17, 1016)), 1000);
  // The widest difference still converts back without undefined behaviour.
  EXPECT_EQ(PrintedTicks(IntervalTicks(0, kMax32)), kMax32);
}

TEST(RateTest, WorkedExamples) {
  const std::int32_t rate = BytesPerSecond(206908949, 1704.0);
  EXPECT_EQ(rate >> 10, 118579);
  EXPECT_EQ(rate >> 20, 115);
  const std::int32_t fast = BytesPerSecond(206908949, 1000.0);
  EXPECT_EQ(fast >> 10, 202059);
  EXPECT_EQ(fast >> 20, 197);
  EXPECT_EQ(BytesPerSecond(0, 1.0), 0);
}

TEST(RateTest, SaturatesAtTwoToThe31BytesPerSecond) {
  // 402,653,184 bytes in one tick is 4e11 bytes per second.
  EXPECT_EQ(BytesPerSecond(402653184, 1.0), kMax32);
  EXPECT_EQ(BytesPerSecond(2147483, 1.0), 2147483000);  // just below the limit: exact
  EXPECT_EQ(BytesPerSecond(2147484, 1.0), kMax32);      // just above: saturated
}

TEST(CopySpeedTest, DividesTheBenchmarkWorkAndNeverByZero) {
  EXPECT_EQ(CopySpeed(1000), 1970);
  EXPECT_EQ(CopySpeed(1046), 1883);
  EXPECT_EQ(CopySpeed(1970000), 1);
  EXPECT_EQ(CopySpeed(1970001), 0);
  EXPECT_EQ(CopySpeed(0), 0);
}

TEST(RatioTest, WorkedExamplesAndZeroCopySpeed) {
  EXPECT_EQ(DecompressionRatio(202059, 1970, 1000), 10);
  EXPECT_EQ(DecompressionRatio(0, 1970, 1000), 0);
  EXPECT_EQ(DecompressionRatio(118579, 1883, 1046), 6);
  // A copy slower than 1 MB/s: the ratio uses the unrounded speed.
  // 1970000 / 3940000 ticks = 0.5 MB/s = 512 KB/s; 1024 KB/s is 200 %.
  EXPECT_EQ(DecompressionRatio(1024, CopySpeed(3940000), 3940000), 200);
  EXPECT_EQ(DecompressionRatio(1024, 0, 0), 0);
}

}  // namespace
}  // namespace tesserine
