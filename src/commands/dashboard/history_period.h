// HistoryPeriod and selected_history_period: the day, week (Monday to Sunday) or
// month around a selected calendar day, with its UTC bounds: the local midnights
// that begin and end it, each in the offset the zone had at that midnight. Today is
// the date under the machine's offset at the time of the call. The load history
// draws it; the timeline takes its window from it when the UI names a day.
//
// Pure apart from the clock's offset; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.h"

namespace commands::dashboard {

struct HistoryPeriod {
  std::string range;      // "day", "week" or "month"
  int64_t start_utc = 0;  // local midnight at the start of start_day, in its own offset
  int64_t end_utc = 0;    // the same for the day after end_day
  std::chrono::year_month_day selected_day;
  std::chrono::year_month_day today;
  std::chrono::year_month_day start_day;
  std::chrono::year_month_day end_day;  // inclusive
  int32_t offset_minutes = 0;           // the machine's offset now: what today is

  // The period holds today (start_day <= today <= end_day).
  bool contains_today() const;
};

// "month" and "week" exactly (case-sensitive, untrimmed); anything else is "day".
std::string_view normalize_history_range(std::string_view range);

// The day of "YYYY-MM-DD": four-digit year, two-digit month and day, a real
// calendar date (no 2026-02-30, no month 13). Nothing for any other text.
std::optional<std::chrono::year_month_day> parse_day_key(std::string_view text);

// "YYYY-MM-DD" of a date.
std::string day_key(std::chrono::year_month_day date);

// UTC epoch seconds of local midnight at the start of `day` under the offset.
int64_t local_midnight_utc(std::chrono::year_month_day day, int32_t offset_minutes);

// The offset (minutes east) in force when `day` begins under the clock's zone: the
// one whose local midnight of that day is an instant the zone gives that offset.
// Where the clocks jump over midnight, the offset before the jump, so the day
// begins at the jump.
int32_t midnight_offset_minutes(std::chrono::year_month_day day, const util::Clock& clock);

// The period around the selected day. A selected day that does not parse, or lies
// after today, is today; without one it is today.
HistoryPeriod selected_history_period(std::string_view range,
                                      const std::optional<std::string>& selected_day, int64_t now,
                                      const util::Clock& clock = util::system_clock());

}  // namespace commands::dashboard
