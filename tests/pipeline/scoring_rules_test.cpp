// The pure rules of baselines and composite scoring.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "pipeline/baseline.h"
#include "pipeline/composite.h"

namespace pipeline {
namespace {

using repos::baseline::BaselineStats;
using repos::composite::CompositeRow;

TEST(ParseHour, Table) {
  const struct {
    const char* text;
    int32_t want;
  } cases[] = {
      {"07:30", 7},  {"20:00", 20},
      {"25:00", 23}, {"-3", 0},
      {"word", 8},   {"", 8},
      {":30", 8},    {"+", 8},
      {"+9:00", 9},  {"9", 9},
      {" 9:00", 8},  {"9a:00", 8},
      {"00:00", 0},  {"99999999999:00", 8},
      {"-0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(baseline::parse_hour_hhmm(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(ParseEpochSeconds, SignedDigitsOnly) {
  EXPECT_EQ(baseline::parse_epoch_seconds("1700000000"), 1700000000);
  EXPECT_EQ(baseline::parse_epoch_seconds("+5"), 5);
  EXPECT_EQ(baseline::parse_epoch_seconds("-5"), -5);
  EXPECT_EQ(baseline::parse_epoch_seconds("-9223372036854775808"),
            std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(baseline::parse_epoch_seconds("9223372036854775808"));
  EXPECT_FALSE(baseline::parse_epoch_seconds(""));
  EXPECT_FALSE(baseline::parse_epoch_seconds("12 "));
  EXPECT_FALSE(baseline::parse_epoch_seconds("1e9"));
}

TEST(RecomputeDue, IntervalStampsAndClockSetBack) {
  const int64_t now = 1'700'000'000;
  EXPECT_TRUE(baseline::recompute_due(std::nullopt, now));
  EXPECT_TRUE(baseline::recompute_due("not a number", now));
  EXPECT_TRUE(baseline::recompute_due(std::to_string(now - 1000), now));
  EXPECT_TRUE(baseline::recompute_due(std::to_string(now - 300), now));
  EXPECT_FALSE(baseline::recompute_due(std::to_string(now - 299), now));
  EXPECT_FALSE(baseline::recompute_due(std::to_string(now), now));
  // A stamp from the future (the clock went back) must not stall recomputation.
  EXPECT_TRUE(baseline::recompute_due(std::to_string(now + 1), now));
  EXPECT_TRUE(baseline::recompute_due(std::to_string(now + 86'400), now));
  // Extreme values saturate instead of overflowing.
  EXPECT_TRUE(baseline::recompute_due("-9223372036854775808", now));
  EXPECT_TRUE(baseline::recompute_due("0", std::numeric_limits<int64_t>::max()));
}

TEST(WeightedSum, WeightsAndMissingFeatures) {
  using composite::weighted_sum;
  EXPECT_DOUBLE_EQ(weighted_sum({}), 0.0);
  EXPECT_DOUBLE_EQ(weighted_sum({{FeatureKind::MedianIki, 2.0}}), 0.5);
  EXPECT_NEAR(weighted_sum({{FeatureKind::BackspaceRate, 1.0},
                            {FeatureKind::CvIki, 1.0},
                            {FeatureKind::MedianIki, 1.0}}),
              1.0, 1e-12);
  EXPECT_NEAR(weighted_sum({{FeatureKind::BackspaceRate, 2.0}, {FeatureKind::CvIki, -1.0}}), 0.6,
              1e-12);
  // Features outside the composite are ignored.
  EXPECT_DOUBLE_EQ(weighted_sum({{FeatureKind::IdleRatio, 9.0}, {FeatureKind::LogJerk, 3.0}}), 0.0);
}

TEST(ZScore, NeedsEnoughSamplesAndSpread) {
  using composite::z_score;
  const BaselineStats b{10, 0.2, 0.05, 0.1};
  EXPECT_NEAR(z_score(0.5, b, 5), 3.0, 1e-12);
  EXPECT_NEAR(z_score(0.1, b, 5), -1.0, 1e-12);
  EXPECT_DOUBLE_EQ(z_score(0.5, std::nullopt, 5), 0.0);
  EXPECT_DOUBLE_EQ(z_score(0.5, BaselineStats{4, 0.2, 0.05, 0.1}, 5), 0.0);
  EXPECT_DOUBLE_EQ(z_score(0.5, BaselineStats{29, 0.2, 0.05, 0.1}, 30), 0.0);
  EXPECT_NEAR(z_score(0.5, BaselineStats{30, 0.2, 0.05, 0.1}, 30), 3.0, 1e-12);
  EXPECT_DOUBLE_EQ(z_score(0.5, BaselineStats{50, 0.2, 0.0, 0.009}, 5), 0.0);
}

TEST(Fuel, LogisticOfTheGlobalCompositeWithinOneToNinetyNine) {
  using composite::fuel_from_composite;
  EXPECT_DOUBLE_EQ(fuel_from_composite(0.0), 50.0);
  EXPECT_NEAR(fuel_from_composite(1.0), 26.894, 1e-3);
  EXPECT_NEAR(fuel_from_composite(-1.0), 73.106, 1e-3);
  EXPECT_DOUBLE_EQ(fuel_from_composite(5.0), 1.0);
  EXPECT_DOUBLE_EQ(fuel_from_composite(-5.0), 99.0);
  EXPECT_DOUBLE_EQ(fuel_from_composite(1000.0), 1.0);
  EXPECT_DOUBLE_EQ(fuel_from_composite(-1000.0), 99.0);
}

TEST(Smoothing, CarriesOnUpToThirtyMinutes) {
  using composite::smoothed_fuel;
  const int64_t m = 1'700'001'800;
  CompositeRow prev{};
  prev.fuel_smoothed = 60.0;
  prev.minute_start_utc = m - 1800;
  EXPECT_NEAR(smoothed_fuel(40.0, m, prev), 57.6, 1e-9);
  prev.minute_start_utc = m - 1801;
  EXPECT_DOUBLE_EQ(smoothed_fuel(40.0, m, prev), 40.0);
  prev.minute_start_utc = m - 60;
  EXPECT_NEAR(smoothed_fuel(40.0, m, prev), 57.6, 1e-9);
  EXPECT_DOUBLE_EQ(smoothed_fuel(40.0, m, std::nullopt), 40.0);
  prev.minute_start_utc = std::numeric_limits<int64_t>::min();
  EXPECT_DOUBLE_EQ(smoothed_fuel(40.0, m, prev), 40.0);
}

TEST(Confidence, SmallestSampleCountOverThirty) {
  using composite::confidence_from_min_samples;
  EXPECT_DOUBLE_EQ(confidence_from_min_samples(0), 0.0);
  EXPECT_DOUBLE_EQ(confidence_from_min_samples(15), 0.5);
  EXPECT_DOUBLE_EQ(confidence_from_min_samples(30), 1.0);
  EXPECT_DOUBLE_EQ(confidence_from_min_samples(45), 1.0);
  EXPECT_DOUBLE_EQ(confidence_from_min_samples(-3), 0.0);
}

}  // namespace
}  // namespace pipeline
