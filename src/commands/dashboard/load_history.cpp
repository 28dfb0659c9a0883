#include "commands/dashboard/load_history.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include "commands/dashboard/dashboard_state.h"
#include "commands/dashboard/json_optional.h"
#include "commands/dashboard/presentation.h"
#include "util/calendar_names.h"

namespace commands::dashboard {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int kDaySlots = 96;
constexpr int64_t kSlotSeconds = 900;
constexpr int64_t kSecondsPerDay = 86'400;
// The farthest apart two zones' clocks are: UTC-12 and UTC+14.
constexpr int64_t kOffsetReachSeconds = 26 * 3600;

std::optional<std::string> band_of(std::optional<double> score) {
  auto band = point_band(score);
  return band ? std::optional<std::string>(std::string(*band)) : std::nullopt;
}

std::optional<double> mean_score(const LoadAccumulator& acc) {
  if (acc.minutes <= 0) {
    return std::nullopt;
  }
  return round1(acc.load_sum / acc.minutes);
}

std::string weekday_of(year_month_day day) {
  return std::string(util::weekday_abbrev(std::chrono::weekday{sys_days{day}}.iso_encoding()));
}

// A minute's wall time in the offset stored with it, as seconds read as if UTC: the
// clock time the timeline labels it with.
int64_t own_wall_time(const ScoredBucket& row) {
  return row.minute_start_utc + int64_t{row.utc_offset_minutes} * 60;
}

// The minutes whose own local date lies in the period and not after today, oldest
// first: a day is the minutes its clock showed that day, whatever the offset.
std::vector<ScoredBucket> minutes_of_period(const HistoryPeriod& period,
                                            const std::vector<ScoredBucket>& rows) {
  const int64_t first = local_midnight_utc(period.start_day, 0);
  const int64_t last_day =
      std::min(sys_days{period.end_day}, sys_days{period.today}).time_since_epoch().count();
  const int64_t end = (last_day + 1) * kSecondsPerDay;
  std::vector<ScoredBucket> kept;
  for (const auto& row : rows) {
    const int64_t wall = own_wall_time(row);
    if (wall >= first && wall < end) {
      kept.push_back(row);
    }
  }
  return kept;
}

std::vector<CognitiveLoadHistoryPointDto> day_points(const HistoryPeriod& period,
                                                     const std::vector<ScoredBucket>& rows,
                                                     int64_t now) {
  // The day's slots are quarter hours of its clock from midnight; a minute goes to
  // the slot of its own wall time, so an hour the clocks skipped stays empty and one
  // they repeated holds both.
  const int64_t midnight_wall = local_midnight_utc(period.selected_day, 0);
  std::array<LoadAccumulator, kDaySlots> slots{};
  for (const auto& row : rows) {
    auto& slot =
        slots[static_cast<std::size_t>((own_wall_time(row) - midnight_wall) / kSlotSeconds)];
    slot.minutes += 1;
    slot.load_sum += row.load_score;
  }
  // The offset the day began in: the slots' instants count from that midnight.
  const auto midnight_offset = static_cast<int32_t>((midnight_wall - period.start_utc) / 60);
  const int64_t now_wall = now + int64_t{period.offset_minutes} * 60;
  const bool is_today = period.selected_day == period.today;
  const std::string key_prefix = day_key(period.selected_day) + "-";
  const std::string date = date_label(period.selected_day);
  std::vector<CognitiveLoadHistoryPointDto> points;
  points.reserve(kDaySlots);
  for (int i = 0; i < kDaySlots; ++i) {
    CognitiveLoadHistoryPointDto p;
    p.key = key_prefix + fmt::format("{:02}", i);
    p.index = i;
    p.timestamp_utc = period.start_utc + kSlotSeconds * i;
    p.local_label = local_time_label(p.timestamp_utc, midnight_offset);
    p.date_label = date;
    // The slot in progress has data coming in; only slots that start after the
    // clock's time now wait.
    p.is_future = is_today && now_wall < midnight_wall + kSlotSeconds * i;
    const LoadAccumulator slot =
        p.is_future ? LoadAccumulator{} : slots[static_cast<std::size_t>(i)];
    p.load_score = mean_score(slot);
    p.band = band_of(p.load_score);
    p.evidence_label = std::string(evidence_label(static_cast<uint32_t>(slot.minutes)));
    p.tooltip_title = p.local_label;
    p.tooltip_context = "15-min average";
    points.push_back(std::move(p));
  }
  return points;
}

std::vector<CognitiveLoadHistoryPointDto> calendar_day_points(const HistoryPeriod& period,
                                                              const std::vector<ScoredBucket>& rows,
                                                              const util::Clock& clock) {
  const sys_days first{period.start_day};
  const sys_days last{period.end_day};
  const sys_days today{period.today};
  std::map<sys_days, LoadAccumulator> by_day;
  for (const auto& row : rows) {
    auto& acc = by_day[sys_days{local_date(row.minute_start_utc, row.utc_offset_minutes)}];
    acc.minutes += 1;
    acc.load_sum += row.load_score;
  }
  std::vector<CognitiveLoadHistoryPointDto> points;
  int32_t index = 0;
  for (sys_days day = first; day <= last; day += days{1}, ++index) {
    const year_month_day date{day};
    CognitiveLoadHistoryPointDto p;
    p.key = day_key(date);
    p.index = index;
    p.timestamp_utc = local_midnight_utc(date, midnight_offset_minutes(date, clock));
    p.local_label = weekday_of(date);
    p.date_label = date_label(date);
    p.is_future = day > today;
    LoadAccumulator acc;
    if (auto it = by_day.find(day); it != by_day.end() && !p.is_future) {
      acc = it->second;
    }
    p.load_score = mean_score(acc);
    p.band = band_of(p.load_score);
    p.evidence_label = std::string(evidence_label(static_cast<uint32_t>(acc.minutes)));
    p.tooltip_title = p.local_label + ", " + p.date_label;
    p.tooltip_context = "Daily average";
    points.push_back(std::move(p));
  }
  return points;
}

CognitiveLoadHistorySummaryDto summarize(const HistoryPeriod& period,
                                         const std::vector<ScoredBucket>& rows,
                                         const std::vector<CognitiveLoadHistoryPointDto>& points) {
  CognitiveLoadHistorySummaryDto s;
  uint32_t count = 0;
  if (period.range == "day") {
    count = static_cast<uint32_t>(rows.size());
    if (period.selected_day == period.today) {
      if (rows.empty()) {
        s.sub_label = "No active data for this period.";
      } else {
        // Rows come oldest first, so the last one is the latest minute.
        const ScoredBucket& latest = rows.back();
        s.load_score = latest.load_score;
        // Told in the minute's own clock, as its slot and the timeline tell it.
        s.sub_label =
            "Last updated " + local_time_label(latest.minute_start_utc, latest.utc_offset_minutes);
      }
    } else {
      s.sub_label = "Daily average";
      if (!rows.empty()) {
        double sum = 0.0;
        for (const auto& row : rows) {
          sum += row.load_score;
        }
        s.load_score = round1(sum / static_cast<double>(rows.size()));
      }
    }
  } else {
    // Evidence counts the days with data here, not their minutes.
    double sum = 0.0;
    for (const auto& p : points) {
      if (p.load_score) {
        sum += *p.load_score;
        ++count;
      }
    }
    if (count > 0) {
      s.load_score = round1(sum / count);
    }
    s.sub_label = period.range == "week" ? "Weekly average" : "Monthly average";
  }
  s.band = band_of(s.load_score);
  s.evidence_label = std::string(evidence_label(count));
  return s;
}

}  // namespace

std::string history_period_label(const HistoryPeriod& period) {
  if (period.range == "month") {
    return std::string(util::month_name(static_cast<unsigned>(period.start_day.month()))) + " " +
           std::to_string(static_cast<int>(period.start_day.year()));
  }
  if (period.range == "week") {
    if (period.start_day.month() != period.end_day.month()) {
      return date_label(period.start_day) + "-" + date_label(period.end_day);
    }
    return date_label(period.start_day) + "-" +
           std::to_string(static_cast<unsigned>(period.end_day.day()));
  }
  if (period.selected_day == period.today) {
    return "Today, " + date_label(period.selected_day);
  }
  return date_label(period.selected_day);
}

CognitiveLoadHistoryDto build_cognitive_load_history(const HistoryPeriod& period,
                                                     const std::vector<ScoredBucket>& rows,
                                                     int64_t now, const util::Clock& clock) {
  CognitiveLoadHistoryDto h;
  h.range = period.range;
  h.selected_day = day_key(period.selected_day);
  h.period_start_day = day_key(period.start_day);
  h.period_end_day = day_key(period.end_day);
  h.period_label = history_period_label(period);
  h.can_go_back = true;
  const sys_days today{period.today};
  h.can_go_forward = today < sys_days{period.start_day} || sys_days{period.end_day} < today;
  const std::vector<ScoredBucket> minutes = minutes_of_period(period, rows);
  h.points = period.range == "day" ? day_points(period, minutes, now)
                                   : calendar_day_points(period, minutes, clock);
  h.summary = summarize(period, minutes, h.points);
  return h;
}

util::Result<CognitiveLoadHistoryDto, std::string> get_cognitive_load_history(
    db::AppDb& db, const std::optional<std::string>& range,
    const std::optional<std::string>& selected_day) {
  const int64_t now = db.clock().now_utc();
  auto locked = db.lock();
  const HistoryPeriod period =
      selected_history_period(range.value_or("day"), selected_day, now, db.clock());
  // A minute stored in another offset may lie outside the machine's midnights and
  // still belong to the period by its own clock: the window reaches as far as two
  // zones' clocks are apart. Nothing later than now is read.
  const int64_t start = period.start_utc - kOffsetReachSeconds;
  const int64_t end = period.contains_today() ? now : period.end_utc - 1 + kOffsetReachSeconds;
  auto rows = query_scored_buckets(locked.conn(), start, end);
  if (!rows) {
    return util::unexpected(rows.error().to_string());
  }
  return build_cognitive_load_history(period, *rows, now, db.clock());
}

nlohmann::ordered_json to_json(const CognitiveLoadHistorySummaryDto& s) {
  nlohmann::ordered_json j;
  j["loadScore"] = or_null(s.load_score);
  j["band"] = or_null(s.band);
  j["subLabel"] = s.sub_label;
  j["evidenceLabel"] = s.evidence_label;
  return j;
}

nlohmann::ordered_json to_json(const CognitiveLoadHistoryPointDto& p) {
  nlohmann::ordered_json j;
  j["key"] = p.key;
  j["index"] = p.index;
  j["timestampUtc"] = p.timestamp_utc;
  j["localLabel"] = p.local_label;
  j["dateLabel"] = p.date_label;
  j["loadScore"] = or_null(p.load_score);
  j["band"] = or_null(p.band);
  j["evidenceLabel"] = p.evidence_label;
  j["tooltipTitle"] = p.tooltip_title;
  j["tooltipContext"] = p.tooltip_context;
  j["isFuture"] = p.is_future;
  return j;
}

nlohmann::ordered_json to_json(const CognitiveLoadHistoryDto& h) {
  nlohmann::ordered_json j;
  j["range"] = h.range;
  j["selectedDay"] = h.selected_day;
  j["periodStartDay"] = h.period_start_day;
  j["periodEndDay"] = h.period_end_day;
  j["periodLabel"] = h.period_label;
  j["canGoBack"] = h.can_go_back;
  j["canGoForward"] = h.can_go_forward;
  j["summary"] = to_json(h.summary);
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  for (const auto& p : h.points) {
    points.push_back(to_json(p));
  }
  j["points"] = std::move(points);
  return j;
}

}  // namespace commands::dashboard
