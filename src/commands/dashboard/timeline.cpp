#include "commands/dashboard/timeline.h"

#include <array>
#include <cmath>
#include <map>

#include "commands/dashboard/dashboard_state.h"
#include "commands/dashboard/history_period.h"
#include "commands/dashboard/json_optional.h"
#include "commands/dashboard/presentation.h"
#include "commands/dashboard/scored_buckets.h"
#include "repos/baseline.h"

namespace commands::dashboard {
namespace {

// The hourly bucket medians the points compare against, in the order they are read.
constexpr std::array<const char*, 3> kBucketFeatures = {"backspace_rate", "cv_iki", "median_iki"};

struct HourMedians {
  std::optional<double> backspace_rate;
  std::optional<double> cv_iki;
  std::optional<double> median_iki;
};

db::DbResult<HourMedians> read_hour(db::Connection& conn, int32_t hour) {
  std::array<std::optional<double>, 3> medians;
  for (std::size_t i = 0; i < kBucketFeatures.size(); ++i) {
    UTIL_TRY(auto bucket, repos::baseline::get_bucket(conn, kBucketFeatures[i], hour));
    if (bucket && std::isfinite(bucket->median)) {
      medians[i] = bucket->median;
    }
  }
  return HourMedians{medians[0], medians[1], medians[2]};
}

// A metric's number and whether it stands for a non-positive interval (a typing
// speed of 0 that was never measured as such).
struct Reading {
  std::optional<double> number;
  bool from_non_positive = false;
};

Reading tenths(const std::optional<double>& x, double scale) {
  if (!x || !std::isfinite(*x)) {
    return {};
  }
  return {round1(*x * scale)};
}

Reading speed(const std::optional<double>& interval_us) {
  if (!interval_us || !std::isfinite(*interval_us)) {
    return {};
  }
  if (*interval_us <= 0) {
    return {0.0, true};
  }
  return {typing_speed_cpm(*interval_us)};
}

TimelineMetricDto metric(Reading value, Reading baseline) {
  TimelineMetricDto m{value.number, baseline.number, std::nullopt};
  // A speed of 0 from a non-positive interval is no measurement: comparing it would
  // show a -100% that never happened.
  if (m.value && m.baseline && std::abs(*m.baseline) >= 1e-9 && !value.from_non_positive &&
      !baseline.from_non_positive) {
    m.delta_pct = round1((*m.value - *m.baseline) / *m.baseline * 100.0);
  }
  return m;
}

TimelinePointDto point_of(const ScoredBucket& row, const HourMedians& hour) {
  TimelinePointDto p;
  p.minute_start_utc = row.minute_start_utc;
  p.local_label = local_time_label(row.minute_start_utc, row.utc_offset_minutes);
  p.correction_rate = metric(tenths(row.backspace_rate, 100.0), tenths(hour.backspace_rate, 100.0));
  p.typing_rhythm = metric(tenths(row.cv_iki, 1.0), tenths(hour.cv_iki, 1.0));
  p.typing_speed = metric(speed(row.median_iki), speed(hour.median_iki));
  p.gauge_fuel = fuel_level(row.fuel_smoothed);
  p.confidence = row.confidence;
  return p;
}

}  // namespace

db::DbResult<DashboardTimelineDto> build_dashboard_timeline_between(db::Connection& conn,
                                                                    std::string label,
                                                                    int64_t start, int64_t end) {
  UTIL_TRY(auto rows, query_scored_buckets(conn, start, end));
  // Every minute's hour is read (in minute order, so the first failing read is the
  // one a minute-by-minute build would meet), but only the points that survive
  // thinning are built.
  std::map<int32_t, HourMedians> hours;
  for (const auto& row : rows) {
    if (!hours.contains(row.hour_of_day)) {
      UTIL_TRY(auto medians, read_hour(conn, row.hour_of_day));
      hours.emplace(row.hour_of_day, medians);
    }
  }
  const std::size_t n = rows.size();
  const std::size_t step =
      n > kTimelineMaxPoints ? (n + kTimelineMaxPoints - 1) / kTimelineMaxPoints : 1;
  DashboardTimelineDto t;
  t.range = std::move(label);
  t.points.reserve((n + step - 1) / step);
  for (std::size_t i = 0; i < n; i += step) {
    t.points.push_back(point_of(rows[i], hours.at(rows[i].hour_of_day)));
  }
  return t;
}

util::Result<DashboardTimelineDto, std::string> get_dashboard_timeline(
    db::AppDb& db, const std::optional<std::string>& range,
    const std::optional<std::string>& selected_day) {
  const int64_t now = db.clock().now_utc();
  const std::string range_text = range.value_or("today");
  auto locked = db.lock();
  std::string label;
  int64_t start = 0;
  int64_t end = now;
  if (selected_day) {
    const HistoryPeriod period = selected_history_period(range_text, selected_day, now, db.clock());
    label = period.range;
    start = period.start_utc;
    end = period.contains_today() ? now : period.end_utc - 1;
  } else if (range_text == "week") {
    label = "week";
    start = now - kRollingWeekSeconds;
  } else if (range_text == "month") {
    label = "month";
    start = now - kRollingMonthSeconds;
  } else {
    label = "today";
    const auto offset = static_cast<int32_t>(db.clock().local_offset_seconds(now) / 60);
    start = local_midnight_utc(local_date(now, offset, db.clock()), offset);
  }
  auto built = build_dashboard_timeline_between(locked.conn(), std::move(label), start, end);
  if (!built) {
    return util::unexpected(built.error().to_string());
  }
  return std::move(*built);
}

nlohmann::ordered_json to_json(const TimelineMetricDto& m) {
  nlohmann::ordered_json j;
  j["value"] = or_null(m.value);
  j["baseline"] = or_null(m.baseline);
  j["deltaPct"] = or_null(m.delta_pct);
  return j;
}

nlohmann::ordered_json to_json(const TimelinePointDto& p) {
  nlohmann::ordered_json j;
  j["minuteStartUtc"] = p.minute_start_utc;
  j["localLabel"] = p.local_label;
  j["correctionRate"] = to_json(p.correction_rate);
  j["typingRhythm"] = to_json(p.typing_rhythm);
  j["typingSpeed"] = to_json(p.typing_speed);
  j["gaugeFuel"] = or_null(p.gauge_fuel);
  j["confidence"] = or_null(p.confidence);
  return j;
}

nlohmann::ordered_json to_json(const DashboardTimelineDto& t) {
  nlohmann::ordered_json j;
  j["range"] = t.range;
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  for (const auto& p : t.points) {
    points.push_back(to_json(p));
  }
  j["points"] = std::move(points);
  return j;
}

}  // namespace commands::dashboard
