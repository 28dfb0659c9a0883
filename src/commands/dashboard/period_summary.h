// The period summary: the scored minutes of a caller-given UTC window condensed to
// the average fuel level (1–7, high is good) of each local day, weekly buckets per
// month, the best and the lowest day, and how the days spread over four fuel groups.
// Days use the offset stored with each minute.
//
// The command takes the AppDb lock for the whole build. The records are plain values.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_db.h"
#include "util/result.h"

namespace commands::dashboard {

// What one local day gathers.
struct DayAccumulator {
  double level_sum = 0.0;
  int32_t minutes = 0;
  std::chrono::year_month_day date;
};

struct PeriodDayDto {
  std::string key;
  std::string label;
  std::string date_label;
  double average_fuel = 0.0;
  int32_t tracked_minutes = 0;
  bool operator==(const PeriodDayDto&) const = default;
};

struct PeriodWeekDto {
  std::string key;
  std::string label;
  std::string date_range_label;
  double average_fuel = 0.0;
  bool operator==(const PeriodWeekDto&) const = default;
};

struct PeriodDistributionDto {
  std::string label;
  int32_t count = 0;
  double percent = 0.0;
  bool operator==(const PeriodDistributionDto&) const = default;
};

struct DashboardPeriodSummaryDto {
  std::string range;
  int64_t start_utc = 0;
  int64_t end_utc = 0;
  std::optional<double> average_fuel;
  std::vector<PeriodDayDto> days;
  std::vector<PeriodWeekDto> weeks;
  std::optional<PeriodDayDto> best_day;
  std::optional<PeriodDayDto> lowest_day;
  int32_t days_tracked = 0;
  std::vector<PeriodDistributionDto> distribution;
};

nlohmann::ordered_json to_json(const PeriodDayDto& d);
nlohmann::ordered_json to_json(const PeriodWeekDto& w);
nlohmann::ordered_json to_json(const PeriodDistributionDto& d);
nlohmann::ordered_json to_json(const DashboardPeriodSummaryDto& s);

// None is "week"; exactly "week" or "month" stay; anything else is "today".
std::string_view normalize_summary_range(const std::optional<std::string>& range);

PeriodDayDto period_day_from_accumulator(std::string_view key, const DayAccumulator& day);

// The command over [start_utc, end_utc], both inclusive; an end before the start
// matches nothing and gives the empty summary. Fails with the query's error text.
util::Result<DashboardPeriodSummaryDto, std::string> get_dashboard_period_summary(
    db::AppDb& db, const std::optional<std::string>& range, int64_t start_utc, int64_t end_utc);

}  // namespace commands::dashboard
