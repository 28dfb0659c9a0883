// The presentation rules every read model shares: the 7-point fuel level, the
// load band, the evidence label, and short local date and time labels of an
// instant under a given UTC offset (never the machine's zone).
//
// Pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.h"

namespace commands::dashboard {

// clamp(round(clamp(f, 0, 100) * 6 / 99 + 1), 1, 7), rounding half away from
// zero. A NaN fuel (never stored) is read as the neutral 50.
int32_t fuel_level(double fuel);

// "Low" below 1, "Medium" below 2, "High" otherwise; none without a score.
std::optional<std::string_view> point_band(std::optional<double> load_score);

// By the number of active minutes: 0 "No active data", 1-14 "Limited evidence",
// 15-59 "Moderate evidence", 60 and more "Strong evidence".
std::string_view evidence_label(uint32_t active_minutes);

// The calendar date of `instant` shifted by `offset_minutes`. An instant outside
// the representable calendar (years -32767 to 32767) is replaced by the clock's
// current time.
std::chrono::year_month_day local_date(int64_t instant, int32_t offset_minutes,
                                       const util::Clock& clock = util::system_clock());

// 12-hour clock text of `instant` shifted by `offset_minutes`: "9:05 AM",
// "12:30 PM", "12:00 AM" at midnight.
std::string local_time_label(int64_t instant, int32_t offset_minutes,
                             const util::Clock& clock = util::system_clock());

// English month abbreviation and the day without a leading zero: "Mar 7".
std::string date_label(std::chrono::year_month_day date);

}  // namespace commands::dashboard
