#include "commands/dashboard/presentation.h"

#include <cmath>

#include "util/calendar_names.h"

namespace commands::dashboard {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr int64_t kSecondsPerDay = 86'400;

// Epoch seconds of the first and last second of the calendar range that
// std::chrono can name.
int64_t min_representable() {
  return sys_days{std::chrono::year::min() / std::chrono::January / 1}.time_since_epoch().count() *
         kSecondsPerDay;
}
int64_t max_representable() {
  return (sys_days{std::chrono::year::max() / std::chrono::December / 31}
              .time_since_epoch()
              .count() +
          1) *
             kSecondsPerDay -
         1;
}

bool representable(int64_t t) {
  return t >= min_representable() && t <= max_representable();
}

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) {
    --q;
  }
  return q;
}

// The local wall time of an instant as seconds since the epoch, read as if UTC.
int64_t local_seconds(int64_t instant, int32_t offset_minutes, const util::Clock& clock) {
  if (!representable(instant)) {
    instant = clock.now_utc();
  }
  // Bounded instant plus at most ~4,000 years of offset: no overflow.
  int64_t local = instant + static_cast<int64_t>(offset_minutes) * 60;
  if (!representable(local)) {
    // The offset pushed the wall time off the calendar; read the clock instead.
    local = clock.now_utc() + static_cast<int64_t>(offset_minutes) * 60;
    if (!representable(local)) {
      local = clock.now_utc();
    }
  }
  return local;
}

}  // namespace

int32_t fuel_level(double fuel) {
  if (std::isnan(fuel)) {
    fuel = 50.0;
  }
  if (fuel < 0.0) {
    fuel = 0.0;
  }
  if (fuel > 100.0) {
    fuel = 100.0;
  }
  double level = fuel * 6.0;
  level = level / 99.0;
  level = level + 1.0;
  level = std::round(level);  // half away from zero
  if (level < 1.0) {
    level = 1.0;
  }
  if (level > 7.0) {
    level = 7.0;
  }
  return static_cast<int32_t>(level);
}

std::optional<std::string_view> point_band(std::optional<double> load_score) {
  if (!load_score) {
    return std::nullopt;
  }
  if (*load_score < 1.0) {
    return "Low";
  }
  if (*load_score < 2.0) {
    return "Medium";
  }
  return "High";
}

std::string_view evidence_label(uint32_t active_minutes) {
  if (active_minutes == 0) {
    return "No active data";
  }
  if (active_minutes < 15) {
    return "Limited evidence";
  }
  if (active_minutes < 60) {
    return "Moderate evidence";
  }
  return "Strong evidence";
}

std::chrono::year_month_day local_date(int64_t instant, int32_t offset_minutes,
                                       const util::Clock& clock) {
  const int64_t local = local_seconds(instant, offset_minutes, clock);
  return std::chrono::year_month_day{sys_days{days{floor_div(local, kSecondsPerDay)}}};
}

std::string local_time_label(int64_t instant, int32_t offset_minutes, const util::Clock& clock) {
  const int64_t local = local_seconds(instant, offset_minutes, clock);
  const int64_t second_of_day = local - floor_div(local, kSecondsPerDay) * kSecondsPerDay;
  const int hour = static_cast<int>(second_of_day / 3600);
  const int minute = static_cast<int>((second_of_day % 3600) / 60);
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  std::string out = std::to_string(hour12);
  out += ':';
  out += static_cast<char>('0' + minute / 10);
  out += static_cast<char>('0' + minute % 10);
  out += hour < 12 ? " AM" : " PM";
  return out;
}

std::string date_label(std::chrono::year_month_day date) {
  std::string out{util::month_abbrev(static_cast<unsigned>(date.month()))};
  out += ' ';
  out += std::to_string(static_cast<unsigned>(date.day()));
  return out;
}

}  // namespace commands::dashboard
