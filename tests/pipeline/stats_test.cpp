#include "pipeline/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace pipeline::stats {
namespace {

TEST(Median, OddEvenAndEmpty) {
  EXPECT_FALSE(median({}).has_value());
  EXPECT_DOUBLE_EQ(*median({7.0}), 7.0);
  EXPECT_DOUBLE_EQ(*median({5.0, 1.0, 3.0}), 3.0);
  EXPECT_DOUBLE_EQ(*median({4.0, 1.0, 3.0, 2.0}), 2.5);
  EXPECT_DOUBLE_EQ(*median({100.0, 1.0, 2.0, 3.0, 4.0}), 3.0);
  EXPECT_DOUBLE_EQ(*median({-1.0, -1.0, 10.0, 10.0}), 4.5);
}

TEST(RobustSpread, HandComputedFixtures) {
  // 1, 2, 3, 4, 100: median 3, deviations 2 1 0 1 97 -> mad 1.
  const std::vector<double> v = {1, 2, 3, 4, 100};
  const double m = *median(v);
  const double mad = *median_absolute_deviation(v, m);
  EXPECT_DOUBLE_EQ(m, 3.0);
  EXPECT_DOUBLE_EQ(mad, 1.0);
  EXPECT_DOUBLE_EQ(robust_sigma(mad), 1.4826);

  // Even count: 1, 2, 4, 7 -> median 3, deviations 2 1 1 4 -> mad 1.5.
  const std::vector<double> e = {7, 1, 4, 2};
  EXPECT_DOUBLE_EQ(*median_absolute_deviation(e, *median(e)), 1.5);

  // All equal: mad 0, sigma at its floor.
  const std::vector<double> same(5, 0.42);
  EXPECT_DOUBLE_EQ(*median_absolute_deviation(same, *median(same)), 0.0);
  EXPECT_DOUBLE_EQ(robust_sigma(0.0), 0.01);
}

TEST(RobustSigma, FloorHoldsForTinyAndNaN) {
  EXPECT_DOUBLE_EQ(robust_sigma(0.001), 0.01);
  EXPECT_DOUBLE_EQ(robust_sigma(std::numeric_limits<double>::quiet_NaN()), 0.01);
  EXPECT_DOUBLE_EQ(robust_sigma(-3.0), 0.01);
  EXPECT_DOUBLE_EQ(robust_sigma(2.0), 2.0 * 1.4826);
}

TEST(Median, NaNDoesNotBreakTheOrder) {
  // inf - inf deviations are NaN; they sort last instead of corrupting the sort.
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> v = {1, 2, 3, inf, inf};
  const auto mad = median_absolute_deviation(v, inf);
  ASSERT_TRUE(mad.has_value());
  EXPECT_TRUE(std::isinf(*mad));
}

TEST(TrimmedMean, NineIsThePlainMeanTwentyFiveDropsTwoEachSide) {
  EXPECT_FALSE(trimmed_mean_10({}).has_value());

  std::vector<double> nine = {9, 1, 8, 2, 7, 3, 6, 4, 500};
  EXPECT_NEAR(*trimmed_mean_10(nine), (45.0 - 5.0 + 500.0) / 9.0, 1e-12);

  // 1..25 shuffled with two outliers at each end: k = 2, the middle 21 are 3..23.
  std::vector<double> v(25);
  std::iota(v.begin(), v.end(), 1.0);
  v[0] = -1000.0;
  v[24] = 1000.0;
  std::swap(v[3], v[20]);
  EXPECT_NEAR(*trimmed_mean_10(v), 13.0, 1e-12);

  // n = 10: k = 1.
  std::vector<double> ten = {0, 1, 1, 1, 1, 1, 1, 1, 1, 100};
  EXPECT_NEAR(*trimmed_mean_10(ten), 1.0, 1e-12);
}

}  // namespace
}  // namespace pipeline::stats
