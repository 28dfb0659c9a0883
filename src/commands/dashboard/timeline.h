// The dashboard timeline: the scored active minutes of a window as points with
// three keyboard metrics (value, the user's baseline for that hour of day, the
// difference in percent), the minute's fuel level and its confidence. At most 240
// points, thinned evenly from the oldest.
//
// The command takes the AppDb lock for the whole build; the builder runs under a
// lock its caller holds. The records are plain values.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "db/connection.h"
#include "util/result.h"

namespace commands::dashboard {

// Points beyond this many are thinned.
inline constexpr std::size_t kTimelineMaxPoints = 240;
inline constexpr int64_t kRollingWeekSeconds = 604'800;
inline constexpr int64_t kRollingMonthSeconds = 2'592'000;

struct TimelineMetricDto {
  std::optional<double> value;
  std::optional<double> baseline;
  std::optional<double> delta_pct;
  bool operator==(const TimelineMetricDto&) const = default;
};

struct TimelinePointDto {
  int64_t minute_start_utc = 0;
  std::string local_label;
  TimelineMetricDto correction_rate;
  TimelineMetricDto typing_rhythm;
  TimelineMetricDto typing_speed;
  std::optional<int32_t> gauge_fuel;
  std::optional<double> confidence;
  bool operator==(const TimelinePointDto&) const = default;
};

struct DashboardTimelineDto {
  std::string range;
  std::vector<TimelinePointDto> points;
};

nlohmann::ordered_json to_json(const TimelineMetricDto& m);
nlohmann::ordered_json to_json(const TimelinePointDto& p);
nlohmann::ordered_json to_json(const DashboardTimelineDto& t);

// The points of the scored minutes in [start, end] under `label`. Each hour's
// baselines are read once, on first use; a failing read fails the whole build.
db::DbResult<DashboardTimelineDto> build_dashboard_timeline_between(db::Connection& conn,
                                                                    std::string label,
                                                                    int64_t start, int64_t end);

// The command. Without a selected day, exactly "week" and "month" are the last 7 and
// 30 days and anything else (or none) is today since local midnight, all ending now.
// With one, the window is the history period around it, ending now when it holds
// today.
util::Result<DashboardTimelineDto, std::string> get_dashboard_timeline(
    db::AppDb& db, const std::optional<std::string>& range,
    const std::optional<std::string>& selected_day);

}  // namespace commands::dashboard
