#include "pipeline/composite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>

#include "pipeline/baseline.h"
#include "pipeline/run.h"
#include "repos/composite.h"
#include "repos/features.h"
#include "repos/settings.h"
#include "support/minute_rows.h"
#include "support/sql_probe.h"

namespace pipeline::composite {
namespace {

using repos::baseline::BaselineStats;
using repos::composite::CompositeRow;
using Rows = std::vector<std::vector<std::string>>;

constexpr int64_t kMinute = 1'700'000'040;  // a multiple of 60
constexpr int kHour = 14;

class CompositeTest : public testsupport::ScoringStoreTest {
 protected:
  // A stored minute at hour 14 with backspace_rate, median_iki and cv_iki.
  void typing(int64_t minute, std::optional<double> bs, std::optional<double> mi,
              std::optional<double> cv, int64_t active = 1) {
    testsupport::insert_feature_row(conn(), {minute, kHour, active, {bs, mi, cv, 1.0, 0.0, 0.5}});
  }
  std::optional<CompositeRow> score(int64_t minute) {
    auto r = process_active_minute(conn(), minute);
    EXPECT_TRUE(r.has_value()) << r.error().to_string();
    return r.has_value() ? *r : std::nullopt;
  }
  std::optional<CompositeRow> stored(int64_t minute) {
    auto r = repos::composite::latest_before(conn(), minute + 1);
    EXPECT_TRUE(r.has_value());
    if (!r.has_value() || !r->has_value() || (*r)->minute_start_utc != minute) {
      return std::nullopt;
    }
    return *r;
  }
  std::string count() { return testsupport::query_one(conn(), "SELECT COUNT(*) FROM composite"); }
};

TEST_F(CompositeTest, NoBaselinesGiveTheNeutralScore) {
  typing(kMinute, 0.2, 180'000.0, 0.6);
  auto row = score(kMinute);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (CompositeRow{kMinute, 0.0, 0.0, 0.0, 50.0, 50.0}));
  EXPECT_EQ(stored(kMinute), row);
}

TEST_F(CompositeTest, HourlyAndGlobalZScoresAreWeighted) {
  testsupport::insert_bucket_row(conn(), "backspace_rate", kHour, {10, 0.1, 0.05, 0.1});
  testsupport::insert_bucket_row(conn(), "cv_iki", kHour, {12, 0.5, 0.1, 0.2});
  testsupport::insert_bucket_row(conn(), "median_iki", kHour, {11, 200'000, 30'000, 50'000});
  testsupport::insert_global_row(conn(), "backspace_rate", {30, 0.3, 0.05, 0.1});
  testsupport::insert_global_row(conn(), "cv_iki", {30, 0.5, 0.1, 0.2});
  testsupport::insert_global_row(conn(), "median_iki", {29, 100'000, 1, 1});  // 29: not enough
  typing(kMinute, 0.3, 150'000.0, 0.7);
  auto row = score(kMinute);
  ASSERT_TRUE(row);
  // Hourly z: 2, -1, 1; global z: 0, 0 (29 samples), 1.
  EXPECT_NEAR(row->composite_z, 0.45 * 2 + 0.30 * 1 + 0.25 * -1, 1e-9);
  EXPECT_NEAR(row->composite_z_global, 0.30, 1e-9);
  EXPECT_NEAR(row->fuel_raw, 100.0 / (1.0 + std::exp(0.30)), 1e-9);
  EXPECT_DOUBLE_EQ(row->fuel_smoothed, row->fuel_raw);
  EXPECT_NEAR(row->confidence, 10.0 / 30.0, 1e-12);
}

TEST_F(CompositeTest, MissingFeaturesAndThinBaselines) {
  testsupport::insert_bucket_row(conn(), "backspace_rate", kHour, {4, 0.1, 0.05, 0.1});
  testsupport::insert_bucket_row(conn(), "median_iki", kHour, {20, 100'000, 10'000, 20'000});
  testsupport::insert_bucket_row(conn(), "cv_iki", kHour, {20, 0.5, 0.1, 0.2});
  // Only median_iki present, hourly z 2 -> 0.25 * 2.
  typing(kMinute, std::nullopt, 140'000.0, std::nullopt);
  EXPECT_NEAR(score(kMinute)->composite_z, 0.5, 1e-12);
  // backspace_rate against a 4-sample bucket counts as 0.
  typing(kMinute + 60, 0.9, std::nullopt, std::nullopt);
  EXPECT_DOUBLE_EQ(score(kMinute + 60)->composite_z, 0.0);
  // Pointer-only minute: no typing features at all.
  typing(kMinute + 120, std::nullopt, std::nullopt, std::nullopt);
  auto pointer = score(kMinute + 120);
  ASSERT_TRUE(pointer);
  EXPECT_DOUBLE_EQ(pointer->composite_z, 0.0);
  EXPECT_DOUBLE_EQ(pointer->composite_z_global, 0.0);
  EXPECT_DOUBLE_EQ(pointer->fuel_raw, 50.0);
}

TEST_F(CompositeTest, SmoothingFollowsTheLatestEarlierRowWithinThirtyMinutes) {
  testsupport::insert_global_row(conn(), "backspace_rate", {40, 0.2, 0.05, 0.1});
  const double raw = 100.0 / (1.0 + std::exp(0.45));  // global z of backspace_rate = 1
  // A later row must not feed the chain.
  testsupport::insert_composite_row(conn(), testsupport::fuel_row(kMinute + 60, 5.0, 5.0));

  testsupport::insert_composite_row(conn(), testsupport::fuel_row(kMinute - 1800, 10.0, 60.0));
  typing(kMinute, 0.3, std::nullopt, std::nullopt);
  EXPECT_NEAR(score(kMinute)->fuel_smoothed, 0.12 * raw + 0.88 * 60.0, 1e-9);

  const int64_t later = kMinute + 3600;
  testsupport::insert_composite_row(conn(), testsupport::fuel_row(later - 1801, 10.0, 60.0));
  typing(later, 0.3, std::nullopt, std::nullopt);
  EXPECT_NEAR(score(later)->fuel_smoothed, raw, 1e-9);
}

TEST_F(CompositeTest, ConfidenceFromTheHoursSmallestSampleCount) {
  const struct {
    int32_t smallest;
    double want;
  } cases[] = {{15, 0.5}, {45, 1.0}, {3, 0.1}};
  int64_t minute = kMinute;
  for (const auto& c : cases) {
    testsupport::exec_sql(conn(), "DELETE FROM baseline");
    for (const char* f : {"backspace_rate", "median_iki", "cv_iki", "log_jerk"}) {
      testsupport::insert_bucket_row(conn(), f, kHour, {60, 0, 0, 0.01});
    }
    testsupport::insert_bucket_row(conn(), "idle_ratio", kHour, {c.smallest, 0, 0, 0.01});
    testsupport::insert_bucket_row(conn(), "idle_ratio", kHour + 1, {1, 0, 0, 0.01});
    typing(minute, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_NEAR(score(minute)->confidence, c.want, 1e-12) << c.smallest;
    minute += 60;
  }
}

TEST_F(CompositeTest, SkipsMissingInactiveAndScoredMinutes) {
  EXPECT_FALSE(score(kMinute));
  typing(kMinute, 0.2, 100'000.0, 0.5, /*active=*/0);
  EXPECT_FALSE(score(kMinute));
  typing(kMinute + 60, 0.2, 100'000.0, 0.5);
  testsupport::insert_composite_row(conn(), testsupport::fuel_row(kMinute + 60, 12.0, 13.0));
  EXPECT_FALSE(score(kMinute + 60));
  EXPECT_EQ(count(), "1");
  EXPECT_DOUBLE_EQ(stored(kMinute + 60)->fuel_smoothed, 13.0);
}

TEST_F(CompositeTest, AFailedInsertStoresNothing) {
  typing(kMinute, 0.2, 100'000.0, 0.5);
  testsupport::exec_sql(conn(),
                        "CREATE TRIGGER no_room BEFORE INSERT ON composite "
                        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  auto r = process_active_minute(conn(), kMinute);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "database or disk is full");
  EXPECT_EQ(count(), "0");
}

// Another connection to the file removes the minute while this one scores it:
// the score must follow the minute out, not be stored without it. The busy
// handler runs when scoring waits for the other writer's lock; it lets that
// writer commit then.
TEST_F(CompositeTest, AMinuteRemovedByAnotherWriterWhileScoringGetsNoScore) {
  typing(kMinute, 0.2, 100'000.0, 0.5);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_.path() / db::AppDb::kFileName).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         ("BEGIN IMMEDIATE; DELETE FROM features WHERE minute_start_utc = " +
                          std::to_string(kMinute))
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  struct Waiting {
    sqlite3* other;
    bool committed = false;
  } waiting{other};
  sqlite3_busy_handler(
      conn().handle(),
      [](void* p, int) {
        auto* w = static_cast<Waiting*>(p);
        if (!w->committed)
          w->committed = sqlite3_exec(w->other, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        return w->committed ? 1 : 0;
      },
      &waiting);

  auto r = process_active_minute(conn(), kMinute);
  sqlite3_busy_handler(conn().handle(), nullptr, nullptr);  // `waiting` goes out of scope
  sqlite3_close(other);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_TRUE(waiting.committed);
  EXPECT_FALSE(*r);
  EXPECT_EQ(count(), "0");
}

TEST_F(CompositeTest, RunRecomputesWhenDueAndScoresOnce) {
  const int64_t now = clock.now_utc();
  for (int k = 1; k <= 10; ++k)
    typing(now - 60 * k - 40, 0.1 * k, 100'000.0 + k, 0.5);
  release();

  auto first = pipeline::run_after_feature_minute(*db, now - 100);
  ASSERT_TRUE(first.has_value()) << first.error().to_string();
  auto second = pipeline::run_after_feature_minute(*db, now - 100);
  ASSERT_TRUE(second.has_value()) << second.error().to_string();

  EXPECT_EQ(count(), "1");
  EXPECT_EQ(*repos::settings::get_setting_conn(conn(), baseline::kComputedAtKey),
            std::to_string(now));
  EXPECT_EQ(testsupport::query_one(conn(), "SELECT COUNT(*) FROM baseline"), "144");
  // The minute was scored against the baselines of the same run: its hour has 10 samples.
  EXPECT_NEAR(stored(now - 100)->confidence, 10.0 / 30.0, 1e-12);
}

TEST_F(CompositeTest, RunScoresWhenTheRecomputationFailsAndSkipsItWhenNotDue) {
  const int64_t now = clock.now_utc();
  for (int k = 1; k <= 10; ++k)
    typing(now - 60 * k - 40, 0.1 * k, 100'000.0, 0.5);
  testsupport::exec_sql(conn(),
                        "CREATE TRIGGER broken BEFORE INSERT ON baseline "
                        "BEGIN SELECT RAISE(ABORT, 'broken'); END");
  release();
  ASSERT_TRUE(pipeline::run_after_feature_minute(*db, now - 100).has_value());
  EXPECT_EQ(count(), "1");
  EXPECT_FALSE(repos::settings::get_setting_conn(conn(), baseline::kComputedAtKey)->has_value());

  // Recomputed 100 s ago: not due, so the failing trigger is not met again.
  testsupport::exec_sql(conn(), "DROP TRIGGER broken");
  ASSERT_TRUE(repos::settings::set_setting_conn(conn(), baseline::kComputedAtKey,
                                                std::to_string(now - 100)));
  release();
  ASSERT_TRUE(pipeline::run_after_feature_minute(*db, now - 160).has_value());
  EXPECT_EQ(count(), "2");
  EXPECT_EQ(testsupport::query_one(conn(), "SELECT COUNT(*) FROM baseline"), "0");
}

}  // namespace
}  // namespace pipeline::composite

namespace pipeline::composite {
namespace {

// The road of a minute through the real store: the tick's insert, then the run.
TEST_F(CompositeTest, AMinuteStoredByTheTickIsScored) {
  release();
  const int64_t minute = clock.now_utc() / 60 * 60 - 60;
  auto id = repos::features::insert_feature_minute(*db, "device", minute, 1, 0.05, 120'000.0, 0.4,
                                                   2.0, 0.0, 0.3);
  ASSERT_TRUE(id.has_value()) << id.error().to_string();
  auto idle = repos::features::insert_feature_minute(*db, "device", minute + 60, 0, std::nullopt,
                                                     std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt, std::nullopt);
  ASSERT_TRUE(idle.has_value()) << idle.error().to_string();
  ASSERT_TRUE(pipeline::run_after_feature_minute(*db, minute).has_value());
  ASSERT_TRUE(pipeline::run_after_feature_minute(*db, minute + 60).has_value());
  EXPECT_EQ(count(), "1");
  EXPECT_EQ(stored(minute), (CompositeRow{minute, 0.0, 0.0, 0.0, 50.0, 50.0}));
}

}  // namespace
}  // namespace pipeline::composite
