// Scored minutes for the read-model tests: an active `features` row and its
// `composite` row in one call, with a chosen fuel, confidence, stored hour and
// stored offset, on a connection the test holds. Single-threaded use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "db/connection.h"
#include "support/minute_rows.h"

namespace testsupport {

struct ScoredMinute {
  int64_t minute = 0;
  double fuel = 50.0;
  double confidence = 1.0;
  int64_t hour = 9;
  int64_t offset_minutes = 0;
  // backspace_rate, median_iki, cv_iki, log_jerk, dc_per_click, idle_ratio
  std::array<std::optional<double>, 6> values{0.05, 150'000.0, 0.4, 1.0, 0.2, 0.1};
};

inline void insert_scored_minute(db::Connection& conn, const ScoredMinute& s) {
  MinuteSpec m;
  m.minute = s.minute;
  m.hour = s.hour;
  m.values = s.values;
  m.offset_minutes = s.offset_minutes;
  insert_feature_row(conn, m);
  auto c = fuel_row(s.minute, s.fuel, s.fuel);
  c.confidence = s.confidence;
  insert_composite_row(conn, c);
}

// Fuel values whose load score is exactly the one named (the middle of each level).
inline constexpr double kFuelLoad0 = 99.0;   // level 7
inline constexpr double kFuelLoad1 = 66.0;   // level 5
inline constexpr double kFuelLoad15 = 50.0;  // level 4
inline constexpr double kFuelLoad2 = 33.0;   // level 3
inline constexpr double kFuelLoad3 = 0.0;    // level 1

// UTC midnight of Sunday 2027-01-03, the "today" of the read-model tests.
inline constexpr int64_t kReadModelToday = 1'798'934'400;
// The machine offsets every clock-dependent case runs under: UTC, UTC+14, UTC-10.
inline constexpr int32_t kReadModelOffsets[] = {0, 840, -600};

// Epoch seconds of the local wall time hh:mm, `days` after kReadModelToday, under
// the offset.
inline int64_t local_wall_time(int32_t offset_minutes, int64_t days, int hour, int minute) {
  return kReadModelToday + days * 86'400 - int64_t{offset_minutes} * 60 + hour * 3600 + minute * 60;
}

}  // namespace testsupport
