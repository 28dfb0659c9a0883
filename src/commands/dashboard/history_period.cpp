#include "commands/dashboard/history_period.h"

#include <fmt/format.h>

#include <algorithm>

#include "commands/dashboard/presentation.h"

namespace commands::dashboard {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr int64_t kSecondsPerDay = 86'400;

std::optional<unsigned> digits(std::string_view text) {
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

bool HistoryPeriod::contains_today() const {
  return sys_days{start_day} <= sys_days{today} && sys_days{today} <= sys_days{end_day};
}

std::string_view normalize_history_range(std::string_view range) {
  if (range == "month" || range == "week") {
    return range;
  }
  return "day";
}

std::optional<year_month_day> parse_day_key(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  const auto y = digits(text.substr(0, 4));
  const auto m = digits(text.substr(5, 2));
  const auto d = digits(text.substr(8, 2));
  if (!y || !m || !d) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year{static_cast<int>(*y)}, std::chrono::month{*m},
                            std::chrono::day{*d}};
  if (!date.ok()) {
    return std::nullopt;
  }
  return date;
}

std::string day_key(year_month_day date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

int64_t local_midnight_utc(year_month_day day, int32_t offset_minutes) {
  return int64_t{sys_days{day}.time_since_epoch().count()} * kSecondsPerDay -
         int64_t{offset_minutes} * 60;
}

int32_t midnight_offset_minutes(year_month_day day, const util::Clock& clock) {
  const int64_t midnight = local_midnight_utc(day, 0);
  // Truncated towards zero, as the machine's offset is (a seconds offset of an old
  // zone gives whole minutes).
  const auto offset_at = [&clock](int64_t instant) {
    return static_cast<int32_t>(clock.local_offset_seconds(instant) / 60);
  };
  const int32_t guess = offset_at(midnight);
  const int32_t first = offset_at(midnight - int64_t{guess} * 60);
  if (first == guess) {
    return guess;
  }
  const int32_t second = offset_at(midnight - int64_t{first} * 60);
  if (second == first) {
    return first;
  }
  // Neither offset holds at its own midnight: the clocks jumped forward over it. The
  // offset before the jump is the smaller one, and its midnight is the jump.
  return std::min(guess, first);
}

HistoryPeriod selected_history_period(std::string_view range,
                                      const std::optional<std::string>& selected_day, int64_t now,
                                      const util::Clock& clock) {
  HistoryPeriod p;
  p.range = std::string(normalize_history_range(range));
  // Truncated towards zero, as a zone with a seconds offset gives whole minutes.
  p.offset_minutes = static_cast<int32_t>(clock.local_offset_seconds(now) / 60);
  p.today = local_date(now, p.offset_minutes, clock);

  p.selected_day = p.today;
  if (selected_day) {
    if (auto parsed = parse_day_key(*selected_day);
        parsed && sys_days{*parsed} <= sys_days{p.today}) {
      p.selected_day = *parsed;
    }
  }

  const sys_days selected{p.selected_day};
  if (p.range == "week") {
    const auto since_monday = std::chrono::weekday{selected} - std::chrono::Monday;
    p.start_day = year_month_day{selected - since_monday};
    p.end_day = year_month_day{sys_days{p.start_day} + days{6}};
  } else if (p.range == "month") {
    p.start_day = p.selected_day.year() / p.selected_day.month() / 1;
    p.end_day = year_month_day{std::chrono::year_month_day_last{
        p.selected_day.year() / p.selected_day.month() / std::chrono::last}};
  } else {
    p.start_day = p.selected_day;
    p.end_day = p.selected_day;
  }
  const year_month_day after_end{sys_days{p.end_day} + days{1}};
  p.start_utc = local_midnight_utc(p.start_day, midnight_offset_minutes(p.start_day, clock));
  p.end_utc = local_midnight_utc(after_end, midnight_offset_minutes(after_end, clock));
  return p;
}

}  // namespace commands::dashboard
