#include "pipeline/baseline.h"

#include <gtest/gtest.h>

#include <random>

#include "pipeline/stats.h"
#include "repos/baseline.h"
#include "repos/feature_windows.h"
#include "repos/settings.h"
#include "support/minute_rows.h"
#include "support/sql_probe.h"

namespace pipeline::baseline {
namespace {

using repos::baseline::BaselineStats;
using Rows = std::vector<std::vector<std::string>>;
using testsupport::MinuteSpec;

class BaselineTest : public testsupport::ScoringStoreTest {
 protected:
  const int64_t now = 1'700'000'000;

  // An active minute `k` minutes before now with one feature value.
  void add(int k, int64_t hour, FeatureKind f, double v) {
    MinuteSpec m{now - k * 60, hour, 1, {}};
    m.values[feature_index(f)] = v;
    testsupport::insert_feature_row(conn(), m);
  }
  void set(std::string_view key, std::string_view value) {
    ASSERT_TRUE(repos::settings::set_setting_conn(conn(), key, value));
  }
  void recompute() {
    auto r = recompute_baseline(conn(), now);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
  }
  std::optional<BaselineStats> bucket(FeatureKind f, int hour) {
    auto r = repos::baseline::get_bucket(conn(), std::string(feature_name(f)), hour);
    EXPECT_TRUE(r.has_value());
    return r.has_value() ? *r : std::nullopt;
  }
  std::optional<BaselineStats> global(FeatureKind f) {
    auto r = repos::baseline::get_global(conn(), std::string(feature_name(f)));
    EXPECT_TRUE(r.has_value());
    return r.has_value() ? *r : std::nullopt;
  }
  Rows rows(const std::string& sql) { return testsupport::query_rows(conn(), sql); }
};

TEST_F(BaselineTest, DueCheckReadsTheStamp) {
  EXPECT_TRUE(*should_recompute_baseline(conn(), now));
  const struct {
    std::string stamp;
    bool due;
  } cases[] = {
      {std::to_string(now - 1000), true},
      {std::to_string(now - 300), true},
      {std::to_string(now - 299), false},
      {std::to_string(now), false},
      {"soon", true},
      {"", true},
      // The clock went back: a stamp from the future must not freeze the baselines.
      {std::to_string(now + 3600), true},
  };
  for (const auto& c : cases) {
    set(kComputedAtKey, c.stamp);
    EXPECT_EQ(*should_recompute_baseline(conn(), now), c.due) << c.stamp;
  }
}

TEST_F(BaselineTest, SparseHoursFallBackToAllHours) {
  const FeatureKind f = FeatureKind::BackspaceRate;
  int k = 1;
  for (double v : {1, 2, 3})
    add(k++, 9, f, v);
  for (double v : {10, 11, 12, 13, 14, 15})
    add(k++, 10, f, v);
  for (double v : {20, 21, 22})
    add(k++, 11, f, v);
  recompute();

  // Hour 9 has 3 values: it gets the statistics of all 12, under its own key.
  auto h9 = bucket(f, 9);
  ASSERT_TRUE(h9);
  EXPECT_EQ(h9->n_samples, 12);
  EXPECT_DOUBLE_EQ(h9->median, 12.5);
  EXPECT_DOUBLE_EQ(h9->mad, 5.0);
  EXPECT_DOUBLE_EQ(h9->sigma_robust, 5.0 * 1.4826);
  // Hour 10 has enough of its own.
  auto h10 = bucket(f, 10);
  ASSERT_TRUE(h10);
  EXPECT_EQ(h10->n_samples, 6);
  EXPECT_DOUBLE_EQ(h10->median, 12.5);
  EXPECT_DOUBLE_EQ(h10->mad, 1.5);
  // Every hour gets a row; features without data get none; 12 values make no global row.
  EXPECT_EQ(rows("SELECT feature_name, COUNT(*), MIN(computed_at) FROM baseline GROUP BY 1"),
            (Rows{{"backspace_rate", "24", std::to_string(now)}}));
  EXPECT_TRUE(rows("SELECT * FROM baseline_global").empty());
  EXPECT_EQ(*repos::settings::get_setting_conn(conn(), kComputedAtKey), std::to_string(now));
}

TEST_F(BaselineTest, TooLittleDataKeepsTheOldRows) {
  testsupport::insert_bucket_row(conn(), "cv_iki", 4, {50, 0.3, 0.1, 0.14826});
  testsupport::insert_global_row(conn(), "cv_iki", {50, 0.3, 0.1, 0.14826});
  for (int k = 1; k <= 4; ++k)
    add(k, 4, FeatureKind::CvIki, 0.9);
  recompute();
  EXPECT_EQ(bucket(FeatureKind::CvIki, 4)->n_samples, 50);
  EXPECT_EQ(global(FeatureKind::CvIki)->n_samples, 50);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM baseline"), (Rows{{"1"}}));
}

TEST_F(BaselineTest, GlobalNeedsThirtyWorkingHourValues) {
  set(kWorkingHoursStartKey, "09:30");
  set(kWorkingHoursEndKey, "17:45");
  const FeatureKind f = FeatureKind::MedianIki;
  int k = 1;
  for (int i = 0; i < 29; ++i)
    add(k++, 9 + i % 9, f, 100.0 + i);  // hours 9..17
  for (int i = 0; i < 10; ++i)
    add(k++, 8, f, 1.0);
  for (int i = 0; i < 10; ++i)
    add(k++, 18, f, 1.0);
  recompute();
  EXPECT_FALSE(global(f));

  add(k++, 17, f, 129.0);
  clock.set_utc(now);
  recompute();
  auto g = global(f);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->n_samples, 30);
  EXPECT_DOUBLE_EQ(g->median, 114.5);
  EXPECT_DOUBLE_EQ(g->mad, 7.5);
}

TEST_F(BaselineTest, WorkingHoursAcrossMidnightSelectNothing) {
  set(kWorkingHoursStartKey, "22:00");
  set(kWorkingHoursEndKey, "06:00");
  for (int k = 1; k <= 40; ++k)
    add(k, k % 2 == 0 ? 23 : 2, FeatureKind::IdleRatio, 0.1 * k);
  recompute();
  EXPECT_TRUE(rows("SELECT * FROM baseline_global").empty());
  EXPECT_EQ(rows("SELECT COUNT(*) FROM baseline"), (Rows{{"24"}}));
}

TEST_F(BaselineTest, WindowIsThirtyDaysBothEndsInclusive) {
  const FeatureKind f = FeatureKind::LogJerk;
  auto at = [&](int64_t t, double v) {
    MinuteSpec m{t, 5, 1, {}};
    m.values[feature_index(f)] = v;
    testsupport::insert_feature_row(conn(), m);
  };
  at(now - kWindowSeconds, 1.0);
  at(now - kWindowSeconds - 60, 1000.0);
  at(now, 2.0);
  at(now + 60, 1000.0);
  at(now - 600, 3.0);
  at(now - 1200, 4.0);
  at(now - 1800, 5.0);
  MinuteSpec inactive{now - 2400, 5, 0, {}};
  inactive.values[feature_index(f)] = 1000.0;
  testsupport::insert_feature_row(conn(), inactive);
  recompute();
  auto b = bucket(f, 5);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->n_samples, 5);
  EXPECT_DOUBLE_EQ(b->median, 3.0);
}

TEST_F(BaselineTest, CurveIsTheTrimmedMeanOfScoredActiveMinutes) {
  auto scored = [&](int k, int64_t hour, int64_t active, double fuel) {
    testsupport::insert_feature_row(conn(), {now - k * 60, hour, active, {}});
    testsupport::insert_composite_row(conn(), testsupport::fuel_row(now - k * 60, fuel, 0.0));
  };
  int k = 1;
  // Hour 9: 25 samples 1..25 with two outliers at each end -> mean of the middle 21.
  for (int i = 1; i <= 25; ++i) {
    const double v = i <= 2 ? -500.0 : (i >= 24 ? 900.0 : i);
    scored(k++, 9, 1, v);
  }
  // Hour 10: 9 samples -> the plain mean.
  for (int i = 1; i <= 9; ++i)
    scored(k++, 10, 1, 10.0 * i);
  // Hour 11: only an inactive minute.
  scored(k++, 11, 0, 5.0);
  // Hour 12: nothing new; its old row stays.
  ASSERT_TRUE(repos::baseline::upsert_curve_hour(conn(), 12, 77.0, 1));
  recompute();
  EXPECT_EQ(rows("SELECT hour_of_day, computed_at FROM baseline_curve ORDER BY 1"),
            (Rows{{"9", std::to_string(now)}, {"10", std::to_string(now)}, {"12", "1"}}));
  auto curve = *repos::baseline::load_curve(conn());
  ASSERT_EQ(curve.size(), 3u);
  double middle = 0;
  for (int i = 3; i <= 23; ++i)
    middle += i;
  EXPECT_NEAR(curve[0].second, middle / 21.0, 1e-9);
  EXPECT_NEAR(curve[1].second, 50.0, 1e-9);
  EXPECT_DOUBLE_EQ(curve[2].second, 77.0);
}

TEST_F(BaselineTest, AFailureHalfWayLeavesEverythingAsBefore) {
  for (int k = 1; k <= 40; ++k) {
    MinuteSpec m{now - k * 60, k % 24, 1, {0.1, 200.0, 0.5, 1.0, 0.0, 0.2}};
    testsupport::insert_feature_row(conn(), m);
    testsupport::insert_composite_row(conn(), testsupport::fuel_row(now - k * 60, 40.0, 40.0));
  }
  set(kComputedAtKey, "12345");
  recompute();  // a first complete run
  set(kComputedAtKey, "12345");
  // New data would change every row, but one write in the middle fails.
  for (int k = 41; k <= 80; ++k) {
    MinuteSpec m{now - k * 60, k % 24, 1, {0.9, 900.0, 0.9, 9.0, 9.0, 0.9}};
    testsupport::insert_feature_row(conn(), m);
  }
  testsupport::exec_sql(conn(),
                        "CREATE TRIGGER fail_noon BEFORE INSERT ON baseline "
                        "WHEN NEW.feature_name = 'cv_iki' AND NEW.hour_of_day = 12 "
                        "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  const auto dump = [&] {
    return std::vector<Rows>{rows("SELECT * FROM baseline ORDER BY 1, 2"),
                             rows("SELECT * FROM baseline_global ORDER BY 1"),
                             rows("SELECT * FROM baseline_curve ORDER BY 1")};
  };
  const auto before = dump();
  auto r = recompute_baseline(conn(), now + 600);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "disk on fire");
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(*repos::settings::get_setting_conn(conn(), kComputedAtKey), "12345");
}

// The one-pass recomputation must give exactly what the per-bucket queries give.
TEST_F(BaselineTest, MatchesThePerBucketQueries) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::uniform_int_distribution<int> hour_of(0, 23);
  for (int k = 0; k < 600; ++k) {
    int hour = hour_of(rng);
    if (hour % 5 == 0 && k % 7 != 0)
      hour = 3;  // leave some hours thin
    MinuteSpec m{now - k * 60, hour, k % 11 == 0 ? 0 : 1, {}};
    for (std::size_t i = 0; i < kFeatureCount; ++i) {
      if ((k + static_cast<int>(i)) % 4 != 0)
        m.values[i] = value(rng) * (i + 1);
    }
    testsupport::insert_feature_row(conn(), m);
    if (k % 3 != 0) {
      testsupport::insert_composite_row(conn(),
                                        testsupport::fuel_row(now - k * 60, value(rng) * 99, 0));
    }
  }
  recompute();
  const int64_t start = now - kWindowSeconds;
  namespace f = repos::features;
  for (FeatureKind kind : kAllFeatures) {
    for (int h = 0; h < 24; ++h) {
      auto values = *f::active_feature_values_in_window(conn(), kind, start, now, h, std::nullopt);
      if (values.size() < 5) {
        values = *f::active_feature_values_in_window(conn(), kind, start, now, std::nullopt,
                                                     std::nullopt);
      }
      const auto want = repos::baseline::compute_stats(values);
      const auto got = bucket(kind, h);
      ASSERT_EQ(want.has_value(), got.has_value());
      EXPECT_EQ(got->n_samples, want->n_samples) << feature_name(kind) << " " << h;
      EXPECT_DOUBLE_EQ(got->median, want->median) << feature_name(kind) << " " << h;
      EXPECT_DOUBLE_EQ(got->mad, want->mad) << feature_name(kind) << " " << h;
    }
    const auto gvalues = *f::active_feature_values_in_window(conn(), kind, start, now, std::nullopt,
                                                             std::pair{8, 20});
    const auto g = global(kind);
    ASSERT_EQ(g.has_value(), gvalues.size() >= 30);
    if (g) {
      EXPECT_DOUBLE_EQ(g->median, repos::baseline::compute_stats(gvalues)->median);
    }
  }
  const auto curve = *repos::baseline::load_curve(conn());
  std::size_t i = 0;
  for (int h = 0; h < 24; ++h) {
    const auto samples = *f::fuel_raw_samples_for_hour(conn(), h, start, now);
    if (samples.empty())
      continue;
    ASSERT_LT(i, curve.size());
    EXPECT_EQ(curve[i].first, h);
    EXPECT_NEAR(curve[i].second, *stats::trimmed_mean_10(samples), 1e-12);
    ++i;
  }
  EXPECT_EQ(i, curve.size());
}

}  // namespace
}  // namespace pipeline::baseline
