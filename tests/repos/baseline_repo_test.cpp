#include "repos/baseline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "repos/feature_windows.h"
#include "support/fake_clock.h"
#include "support/minute_rows.h"
#include "support/scratch_dir.h"
#include "support/sql_probe.h"

namespace repos::baseline {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using testsupport::MinuteSpec;

class BaselineRepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::AppDb::open(dir.path(), clock);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db = *opened;
  }
  db::Connection& conn() {
    if (!locked) {
      locked.emplace(db->lock());
    }
    return locked->conn();
  }
  Rows rows(const std::string& sql) { return testsupport::query_rows(conn(), sql); }

  testsupport::ScratchDir dir;
  testsupport::FakeClock clock{1'700'000'000};
  std::shared_ptr<db::AppDb> db;
  std::optional<db::LockedConnection> locked;
};

TEST_F(BaselineRepoTest, UpsertStatsNeedsFiveValuesAndReplacesTheRow) {
  ASSERT_TRUE(upsert_stats(conn(), "cv_iki", 9, {1, 2, 3, 4}, 100));
  EXPECT_TRUE(rows("SELECT * FROM baseline").empty());

  ASSERT_TRUE(upsert_stats(conn(), "cv_iki", 9, {1, 2, 3, 4, 100}, 100));
  auto got = get_bucket(conn(), "cv_iki", 9);
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->n_samples, 5);
  EXPECT_DOUBLE_EQ((*got)->median, 3.0);
  EXPECT_DOUBLE_EQ((*got)->mad, 1.0);
  EXPECT_DOUBLE_EQ((*got)->sigma_robust, 1.4826);

  // Too few values later leave the row as it was; enough replace it in place.
  ASSERT_TRUE(upsert_stats(conn(), "cv_iki", 9, {7}, 200));
  EXPECT_EQ(rows("SELECT n_samples, computed_at FROM baseline"), (Rows{{"5", "100"}}));
  ASSERT_TRUE(upsert_stats(conn(), "cv_iki", 9, std::vector<double>(6, 0.5), 300));
  EXPECT_EQ(rows("SELECT feature_name, hour_of_day, n_samples, median, mad, sigma_robust, "
                 "computed_at FROM baseline"),
            (Rows{{"cv_iki", "9", "6", "0.5", "0.0", "0.01", "300"}}));

  EXPECT_FALSE(get_bucket(conn(), "cv_iki", 10)->has_value());
  EXPECT_FALSE(get_bucket(conn(), "median_iki", 9)->has_value());
}

TEST_F(BaselineRepoTest, GlobalRowsAreKeyedByFeatureOnly) {
  EXPECT_FALSE(get_global(conn(), "median_iki")->has_value());
  ASSERT_TRUE(upsert_stats(conn(), "median_iki", std::nullopt, {10, 20, 30, 40, 50}, 7));
  ASSERT_TRUE(upsert_stats(conn(), "median_iki", std::nullopt, {10, 20, 30, 40, 50, 60}, 8));
  EXPECT_EQ(rows("SELECT feature_name, n_samples, median, mad, computed_at FROM baseline_global"),
            (Rows{{"median_iki", "6", "35.0", "15.0", "8"}}));
  auto g = get_global(conn(), "median_iki");
  ASSERT_TRUE(g.has_value() && g->has_value());
  EXPECT_NEAR((*g)->sigma_robust, 15.0 * 1.4826, 1e-9);
  EXPECT_TRUE(rows("SELECT * FROM baseline").empty());
}

TEST_F(BaselineRepoTest, CurveAndMinimumSamples) {
  EXPECT_TRUE(load_curve(conn())->empty());
  ASSERT_TRUE(upsert_curve_hour(conn(), 14, 40.0, 1));
  ASSERT_TRUE(upsert_curve_hour(conn(), 3, 60.0, 1));
  ASSERT_TRUE(upsert_curve_hour(conn(), 14, 45.5, 2));
  EXPECT_EQ(*load_curve(conn()), (std::vector<std::pair<int32_t, double>>{{3, 60.0}, {14, 45.5}}));
  EXPECT_EQ(rows("SELECT computed_at FROM baseline_curve WHERE hour_of_day = 14"), (Rows{{"2"}}));

  EXPECT_EQ(*min_n_samples_for_hour(conn(), 9), 0);
  testsupport::insert_bucket_row(conn(), "backspace_rate", 9, {45, 0, 0, 0.01});
  testsupport::insert_bucket_row(conn(), "cv_iki", 9, {15, 0, 0, 0.01});
  testsupport::insert_bucket_row(conn(), "cv_iki", 10, {3, 0, 0, 0.01});
  EXPECT_EQ(*min_n_samples_for_hour(conn(), 9), 15);
}

TEST_F(BaselineRepoTest, FeatureWindowQueriesFilterAsDocumented) {
  using pipeline::FeatureKind;
  const int64_t t0 = 1'699'000'000 / 60 * 60;
  // Active minutes over hours 8..18, an inactive one, a NULL value, one outside.
  for (int h = 8; h <= 18; ++h) {
    MinuteSpec m{t0 + h * 60, h, 1, {}};
    m.values[1] = 100.0 + h;
    testsupport::insert_feature_row(conn(), m);
  }
  testsupport::insert_feature_row(conn(), {t0 + 3000, 9, 0, {0, 500.0}});
  testsupport::insert_feature_row(conn(), {t0 + 3060, 9, 1, {}});
  testsupport::insert_feature_row(conn(), {t0 + 99'999'960, 9, 1, {0, 600.0}});
  const int64_t start = t0 + 8 * 60;  // inclusive bounds
  const int64_t end = t0 + 3060;

  auto sorted = [](db::DbResult<std::vector<double>> r) {
    EXPECT_TRUE(r.has_value());
    std::vector<double> v = r.has_value() ? *r : std::vector<double>{};
    std::sort(v.begin(), v.end());
    return v;
  };
  namespace f = repos::features;
  EXPECT_EQ(sorted(f::active_feature_values_in_window(conn(), FeatureKind::MedianIki, start, end, 9,
                                                      std::nullopt)),
            (std::vector<double>{109.0}));
  EXPECT_EQ(sorted(f::active_feature_values_in_window(conn(), FeatureKind::MedianIki, start, end,
                                                      std::nullopt, std::nullopt))
                .size(),
            11u);
  EXPECT_EQ(sorted(f::active_feature_values_in_window(conn(), FeatureKind::MedianIki, start + 60,
                                                      end, std::nullopt, std::nullopt))
                .size(),
            10u);
  // Working hours 9..17 inclusive; a range that runs backwards selects nothing.
  EXPECT_EQ(sorted(f::active_feature_values_in_window(conn(), FeatureKind::MedianIki, start, end,
                                                      std::nullopt, std::pair{9, 17})),
            (std::vector<double>{109, 110, 111, 112, 113, 114, 115, 116, 117}));
  EXPECT_TRUE(sorted(f::active_feature_values_in_window(conn(), FeatureKind::MedianIki, start, end,
                                                        std::nullopt, std::pair{22, 6}))
                  .empty());
  EXPECT_TRUE(sorted(f::active_feature_values_in_window(conn(), FeatureKind::CvIki, start, end,
                                                        std::nullopt, std::nullopt))
                  .empty());

  // Raw fuel of scored active minutes of an hour.
  testsupport::insert_composite_row(conn(), testsupport::fuel_row(t0 + 9 * 60, 33.0, 0));
  testsupport::insert_composite_row(conn(), testsupport::fuel_row(t0 + 3000, 44.0, 0));
  testsupport::insert_composite_row(conn(), testsupport::fuel_row(t0 + 10 * 60, 55.0, 0));
  EXPECT_EQ(sorted(f::fuel_raw_samples_for_hour(conn(), 9, start, end)),
            (std::vector<double>{33.0}));
  EXPECT_TRUE(sorted(f::fuel_raw_samples_for_hour(conn(), 9, start + 120, end)).empty());
  auto all = f::fuel_raw_samples_in_window(conn(), start, end);
  ASSERT_TRUE(all.has_value());
  std::sort(all->begin(), all->end());
  EXPECT_EQ(*all, (std::vector<std::pair<int64_t, double>>{{9, 33.0}, {10, 55.0}}));
}

}  // namespace
}  // namespace repos::baseline
