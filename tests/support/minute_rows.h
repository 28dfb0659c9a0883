// Test fixtures for the scoring tables: insert `features`, `composite` and
// baseline rows straight into a database with chosen hours and values, and open a
// fresh store in a scratch folder. Single-threaded use.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/app_db.h"
#include "repos/baseline_stats.h"
#include "repos/composite_row.h"
#include "support/fake_clock.h"
#include "support/scratch_dir.h"

namespace testsupport {

struct MinuteSpec {
  int64_t minute = 0;
  int64_t hour = 0;
  int64_t active = 1;
  // backspace_rate, median_iki, cv_iki, log_jerk, dc_per_click, idle_ratio
  std::array<std::optional<double>, 6> values{};
  int64_t offset_minutes = 0;
};

inline void exec_sql(db::Connection& conn, const std::string& sql) {
  auto r = conn.execute_batch(sql);
  ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().to_string();
}

inline void insert_feature_row(db::Connection& conn, const MinuteSpec& m) {
  auto stmt = conn.prepare(
      "INSERT INTO features (id, minute_start_utc, hour_of_day, day_of_week, utc_offset_minutes, "
      "active, backspace_rate, median_iki, cv_iki, log_jerk, dc_per_click, idle_ratio) "
      "VALUES (?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  ASSERT_TRUE(stmt.has_value()) << stmt.error().to_string();
  const std::string id = "id-" + std::to_string(m.minute);
  ASSERT_TRUE(stmt->bind(1, std::string_view(id)));
  ASSERT_TRUE(stmt->bind(2, m.minute));
  ASSERT_TRUE(stmt->bind(3, m.hour));
  ASSERT_TRUE(stmt->bind(4, m.offset_minutes));
  ASSERT_TRUE(stmt->bind(5, m.active));
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(stmt->bind(6 + i, m.values[static_cast<std::size_t>(i)]));
  }
  auto r = stmt->run();
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
}

inline void insert_composite_row(db::Connection& conn, const repos::composite::CompositeRow& c) {
  auto stmt = conn.prepare("INSERT INTO composite VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  ASSERT_TRUE(stmt.has_value()) << stmt.error().to_string();
  ASSERT_TRUE(stmt->bind(1, c.minute_start_utc));
  ASSERT_TRUE(stmt->bind(2, c.composite_z));
  ASSERT_TRUE(stmt->bind(3, c.composite_z_global));
  ASSERT_TRUE(stmt->bind(4, c.confidence));
  ASSERT_TRUE(stmt->bind(5, c.fuel_raw));
  ASSERT_TRUE(stmt->bind(6, c.fuel_smoothed));
  auto r = stmt->run();
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
}

// A composite row of `minute` with only the fuel values set.
inline repos::composite::CompositeRow fuel_row(int64_t minute, double fuel_raw,
                                               double fuel_smoothed) {
  repos::composite::CompositeRow c;
  c.minute_start_utc = minute;
  c.fuel_raw = fuel_raw;
  c.fuel_smoothed = fuel_smoothed;
  return c;
}

inline void insert_bucket_row(db::Connection& conn, const std::string& feature, int hour,
                              const repos::baseline::BaselineStats& s) {
  exec_sql(conn, "INSERT INTO baseline VALUES ('" + feature + "', " + std::to_string(hour) + ", " +
                     std::to_string(s.n_samples) + ", " + std::to_string(s.median) + ", " +
                     std::to_string(s.mad) + ", " + std::to_string(s.sigma_robust) + ", 1)");
}

inline void insert_global_row(db::Connection& conn, const std::string& feature,
                              const repos::baseline::BaselineStats& s) {
  exec_sql(conn, "INSERT INTO baseline_global VALUES ('" + feature + "', " +
                     std::to_string(s.n_samples) + ", " + std::to_string(s.median) + ", " +
                     std::to_string(s.mad) + ", " + std::to_string(s.sigma_robust) + ", 1)");
}

// A fresh store in a scratch folder with a fake clock; conn() takes the lock once
// and keeps it until release() or the end of the test.
class ScoringStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::AppDb::open(dir_.path(), clock);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db = *opened;
    // Fixtures insert row by row; without a sync per commit they stay fast. What
    // is tested does not depend on durability.
    exec_sql(conn(), "PRAGMA synchronous = OFF");
    release();
  }
  db::Connection& conn() {
    if (!locked_) {
      locked_.emplace(db->lock());
    }
    return locked_->conn();
  }
  void release() { locked_.reset(); }

  // Declared in this order so that the lock goes first and the folder last.
  ScratchDir dir_;
  FakeClock clock{1'700'000'000};
  std::shared_ptr<db::AppDb> db;
  std::optional<db::LockedConnection> locked_;
};

}  // namespace testsupport
