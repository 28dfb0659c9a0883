#include "commands/dashboard/period_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "commands/dashboard/dashboard_state.h"
#include "commands/dashboard/history_period.h"
#include "commands/dashboard/json_optional.h"
#include "commands/dashboard/presentation.h"
#include "util/calendar_names.h"

namespace commands::dashboard {
namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr const char* kSummarySql =
    "SELECT f.minute_start_utc, f.utc_offset_minutes, c.fuel_smoothed\n"
    "         FROM features f\n"
    "         JOIN composite c ON c.minute_start_utc = f.minute_start_utc\n"
    "         WHERE f.active = 1\n"
    "           AND f.minute_start_utc BETWEEN ?1 AND ?2\n"
    "         ORDER BY f.minute_start_utc ASC";

// The four fuel groups by a day's rounded level, highest first.
struct FuelGroup {
  const char* label;
  int32_t lowest_level;
};
constexpr std::array<FuelGroup, 4> kFuelGroups = {{
    {"High fuel (6-7)", 6},
    {"Good fuel (4-5)", 4},
    {"Low fuel (2-3)", 2},
    {"Very low fuel (1)", 1},
}};

struct WeekAccumulator {
  year_month_day first;
  year_month_day last;
  double fuel_sum = 0.0;
  int32_t day_count = 0;
};

std::string month_key(year_month_day date) {
  return fmt::format("{:04}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()));
}

db::DbResult<std::map<std::string, DayAccumulator>> gather_days(db::Connection& conn, int64_t start,
                                                                int64_t end) {
  UTIL_TRY(auto stmt, db::prepare_bound(conn, kSummarySql, start, end));
  std::map<std::string, DayAccumulator> days;
  UTIL_TRY_VOID(db::for_each_row(stmt, [&](const db::Row& row) -> db::DbResult<void> {
    UTIL_TRY(const int64_t minute, row.get_int64(0));
    UTIL_TRY(const int32_t offset, row.get_int32(1));
    UTIL_TRY(const double fuel, row.get_double(2));
    const year_month_day date = local_date(minute, offset);
    auto [it, fresh] = days.try_emplace(day_key(date));
    if (fresh) {
      it->second.date = date;
    }
    it->second.level_sum += fuel_level(fuel);
    it->second.minutes += 1;
    return {};
  }));
  return days;
}

std::vector<PeriodWeekDto> week_buckets(const std::vector<PeriodDayDto>& days) {
  // Weeks of the month: days 1–7 are week 1, 8–14 week 2, … 29–31 week 5.
  std::map<std::pair<std::string, uint32_t>, WeekAccumulator> buckets;
  for (const auto& day : days) {
    const auto date = parse_day_key(day.key);
    if (!date) {
      continue;  // keys are written by day_key, so this never happens
    }
    const uint32_t index = (static_cast<unsigned>(date->day()) - 1) / 7;
    auto [it, fresh] = buckets.try_emplace({month_key(*date), index});
    WeekAccumulator& w = it->second;
    if (fresh) {
      w.first = *date;
      w.last = *date;
    }
    w.first = std::min(w.first, *date);
    w.last = std::max(w.last, *date);
    w.fuel_sum += day.average_fuel;
    w.day_count += 1;
  }
  std::vector<PeriodWeekDto> weeks;
  for (const auto& [key, w] : buckets) {
    const uint32_t number = key.second + 1;
    PeriodWeekDto dto;
    dto.key = key.first + "-w" + std::to_string(number);
    dto.label = "Week " + std::to_string(number);
    dto.date_range_label =
        w.first == w.last ? date_label(w.first) : date_label(w.first) + " - " + date_label(w.last);
    dto.average_fuel = round1(w.fuel_sum / w.day_count);
    weeks.push_back(std::move(dto));
  }
  return weeks;
}

std::vector<PeriodDistributionDto> distribution_of(const std::vector<PeriodDayDto>& days) {
  std::vector<PeriodDistributionDto> out;
  for (const auto& group : kFuelGroups) {
    out.push_back({group.label, 0, 0.0});
  }
  for (const auto& day : days) {
    const auto level = static_cast<int32_t>(std::clamp(std::round(day.average_fuel), 1.0, 7.0));
    for (std::size_t g = 0; g < kFuelGroups.size(); ++g) {
      if (level >= kFuelGroups[g].lowest_level) {
        out[g].count += 1;
        break;
      }
    }
  }
  if (!days.empty()) {
    for (auto& entry : out) {
      entry.percent =
          round1(static_cast<double>(entry.count) / static_cast<double>(days.size()) * 100.0);
    }
  }
  return out;
}

}  // namespace

std::string_view normalize_summary_range(const std::optional<std::string>& range) {
  if (!range || *range == "week") {
    return "week";
  }
  if (*range == "month") {
    return "month";
  }
  return "today";
}

PeriodDayDto period_day_from_accumulator(std::string_view key, const DayAccumulator& day) {
  PeriodDayDto dto;
  dto.key = std::string(key);
  dto.label =
      std::string(util::weekday_abbrev(std::chrono::weekday{sys_days{day.date}}.iso_encoding()));
  dto.date_label = date_label(day.date);
  dto.average_fuel = day.minutes > 0 ? round1(day.level_sum / day.minutes) : 0.0;
  dto.tracked_minutes = day.minutes;
  return dto;
}

util::Result<DashboardPeriodSummaryDto, std::string> get_dashboard_period_summary(
    db::AppDb& db, const std::optional<std::string>& range, int64_t start_utc, int64_t end_utc) {
  DashboardPeriodSummaryDto s;
  s.range = std::string(normalize_summary_range(range));
  s.start_utc = start_utc;
  s.end_utc = end_utc;
  {
    auto locked = db.lock();
    auto gathered = gather_days(locked.conn(), start_utc, end_utc);
    if (!gathered) {
      return util::unexpected(gathered.error().to_string());
    }
    for (const auto& [key, day] : *gathered) {
      s.days.push_back(period_day_from_accumulator(key, day));
    }
  }
  s.days_tracked = static_cast<int32_t>(s.days.size());
  s.distribution = distribution_of(s.days);
  if (s.days.empty()) {
    return s;
  }
  double sum = 0.0;
  const PeriodDayDto* best = nullptr;
  const PeriodDayDto* lowest = nullptr;
  for (const auto& day : s.days) {
    sum += day.average_fuel;
    // Ties: the latest of the best days, the earliest of the lowest.
    if (!best || day.average_fuel >= best->average_fuel) {
      best = &day;
    }
    if (!lowest || day.average_fuel < lowest->average_fuel) {
      lowest = &day;
    }
  }
  s.average_fuel = round1(sum / static_cast<double>(s.days.size()));
  s.best_day = *best;
  s.lowest_day = *lowest;
  s.weeks = week_buckets(s.days);
  return s;
}

nlohmann::ordered_json to_json(const PeriodDayDto& d) {
  nlohmann::ordered_json j;
  j["key"] = d.key;
  j["label"] = d.label;
  j["dateLabel"] = d.date_label;
  j["averageFuel"] = d.average_fuel;
  j["trackedMinutes"] = d.tracked_minutes;
  return j;
}

nlohmann::ordered_json to_json(const PeriodWeekDto& w) {
  nlohmann::ordered_json j;
  j["key"] = w.key;
  j["label"] = w.label;
  j["dateRangeLabel"] = w.date_range_label;
  j["averageFuel"] = w.average_fuel;
  return j;
}

nlohmann::ordered_json to_json(const PeriodDistributionDto& d) {
  nlohmann::ordered_json j;
  j["label"] = d.label;
  j["count"] = d.count;
  j["percent"] = d.percent;
  return j;
}

nlohmann::ordered_json to_json(const DashboardPeriodSummaryDto& s) {
  const auto list = [](const auto& items) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& item : items) {
      a.push_back(to_json(item));
    }
    return a;
  };
  const auto day_or_null = [](const std::optional<PeriodDayDto>& d) {
    return d ? to_json(*d) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json j;
  j["range"] = s.range;
  j["startUtc"] = s.start_utc;
  j["endUtc"] = s.end_utc;
  j["averageFuel"] = or_null(s.average_fuel);
  j["days"] = list(s.days);
  j["weeks"] = list(s.weeks);
  j["bestDay"] = day_or_null(s.best_day);
  j["lowestDay"] = day_or_null(s.lowest_day);
  j["daysTracked"] = s.days_tracked;
  j["distribution"] = list(s.distribution);
  return j;
}

}  // namespace commands::dashboard
