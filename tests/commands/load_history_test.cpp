#include "commands/dashboard/load_history.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "commands/dashboard/history_period.h"
#include "support/minute_rows.h"
#include "support/scoped_tz.h"
#include "support/scored_minutes.h"

namespace commands::dashboard {
namespace {

using std::chrono::year_month_day;
using testsupport::ScoredMinute;

constexpr int64_t kDay = 86'400;
constexpr int64_t kToday = testsupport::kReadModelToday;
constexpr auto& kOffsets = testsupport::kReadModelOffsets;
constexpr auto local_at = testsupport::local_wall_time;

year_month_day ymd(int y, unsigned m, unsigned d) {
  return year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

class LoadHistory : public testsupport::ScoringStoreTest {
 protected:
  // 10:07 on Sunday 2027-01-03 under the offset.
  void at_ten_past_ten(int32_t offset) {
    clock.set_offset_minutes(offset);
    clock.set_utc(local_at(offset, 0, 10, 7));
  }
  void clear() { testsupport::exec_sql(conn(), "DELETE FROM composite; DELETE FROM features"); }
  void scored(int64_t minute, double fuel, int64_t stored_offset = 0) {
    ScoredMinute s;
    s.minute = minute;
    s.fuel = fuel;
    s.offset_minutes = stored_offset;
    testsupport::insert_scored_minute(conn(), s);
  }
  CognitiveLoadHistoryDto history(std::optional<std::string> range,
                                  std::optional<std::string> selected) {
    release();
    auto h = get_cognitive_load_history(*db, range, selected);
    EXPECT_TRUE(h.has_value()) << (h ? "" : h.error());
    return h ? *h : CognitiveLoadHistoryDto{};
  }
};

TEST_F(LoadHistory, PeriodAroundTheSelectedDay) {
  struct Case {
    const char* range;
    std::optional<std::string> selected;
    const char* want_range;
    year_month_day selected_day, start, end;
  };
  const auto today = ymd(2027, 1, 3);
  const Case cases[] = {
      {"day", std::nullopt, "day", today, today, today},
      {"day", "2026-06-12", "day", ymd(2026, 6, 12), ymd(2026, 6, 12), ymd(2026, 6, 12)},
      {"Week", "2026-06-12", "day", ymd(2026, 6, 12), ymd(2026, 6, 12), ymd(2026, 6, 12)},
      {"year", std::nullopt, "day", today, today, today},
      {"", std::nullopt, "day", today, today, today},
      {"week", "2026-06-14", "week", ymd(2026, 6, 14), ymd(2026, 6, 8), ymd(2026, 6, 14)},
      {"week", "2026-06-08", "week", ymd(2026, 6, 8), ymd(2026, 6, 8), ymd(2026, 6, 14)},
      {"week", std::nullopt, "week", today, ymd(2026, 12, 28), today},
      {"month", "2024-02-10", "month", ymd(2024, 2, 10), ymd(2024, 2, 1), ymd(2024, 2, 29)},
      {"month", "2026-02-15", "month", ymd(2026, 2, 15), ymd(2026, 2, 1), ymd(2026, 2, 28)},
      {"month", "2026-12-31", "month", ymd(2026, 12, 31), ymd(2026, 12, 1), ymd(2026, 12, 31)},
      {"month", std::nullopt, "month", today, ymd(2027, 1, 1), ymd(2027, 1, 31)},
      // Texts that are no real day, and days after today, count as today.
      {"day", "2027-01-04", "day", today, today, today},
      {"day", "2031-01-01", "day", today, today, today},
      {"day", "13/06/2026", "day", today, today, today},
      {"day", "2026-02-30", "day", today, today, today},
      {"day", "2026-02-29", "day", today, today, today},
      {"day", "2026-13-01", "day", today, today, today},
      {"day", "2026-00-10", "day", today, today, today},
      {"day", "2026-06-00", "day", today, today, today},
      {"day", "2026-6-13", "day", today, today, today},
      {"day", "+026-06-13", "day", today, today, today},
      {"day", " 2026-06-13", "day", today, today, today},
      {"day", "2026-06-13 ", "day", today, today, today},
      {"day", "2026-06-13T00:00", "day", today, today, today},
      {"day", "", "day", today, today, today},
  };
  for (const int32_t offset : kOffsets) {
    at_ten_past_ten(offset);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.range) + " " + c.selected.value_or("(none)") + " offset " +
                   std::to_string(offset));
      const HistoryPeriod p = selected_history_period(c.range, c.selected, clock.now_utc(), clock);
      EXPECT_EQ(p.range, c.want_range);
      EXPECT_EQ(p.today, today);
      EXPECT_EQ(p.selected_day, c.selected_day);
      EXPECT_EQ(p.start_day, c.start);
      EXPECT_EQ(p.end_day, c.end);
      EXPECT_EQ(p.offset_minutes, offset);
      EXPECT_EQ(p.start_utc, local_midnight_utc(c.start, offset));
      const auto after_end = year_month_day{std::chrono::sys_days{c.end} + std::chrono::days{1}};
      EXPECT_EQ(p.end_utc, local_midnight_utc(after_end, offset));
    }
  }
}

TEST_F(LoadHistory, TodayHasNinetySixSlotsAndOnlyStartedOnesHaveData) {
  for (const int32_t offset : kOffsets) {
    SCOPED_TRACE(offset);
    clear();
    at_ten_past_ten(offset);
    // 09:00 and 09:05 fall in slot 36; 10:05 in slot 40, the one in progress.
    scored(local_at(offset, 0, 9, 0), testsupport::kFuelLoad1, offset);
    scored(local_at(offset, 0, 9, 5), testsupport::kFuelLoad15, offset);
    scored(local_at(offset, 0, 10, 5), testsupport::kFuelLoad2, offset);
    // Yesterday's last minute stays out of today.
    scored(local_at(offset, 0, 0, 0) - 60, testsupport::kFuelLoad3, offset);

    const auto h = history(std::nullopt, std::nullopt);
    EXPECT_EQ(h.range, "day");
    EXPECT_EQ(h.selected_day, "2027-01-03");
    EXPECT_EQ(h.period_label, "Today, Jan 3");
    EXPECT_TRUE(h.can_go_back);
    EXPECT_FALSE(h.can_go_forward);
    ASSERT_EQ(h.points.size(), 96u);
    const int64_t midnight = local_at(offset, 0, 0, 0);
    for (int i = 0; i < 96; ++i) {
      const auto& p = h.points[static_cast<std::size_t>(i)];
      EXPECT_EQ(p.key, "2027-01-03-" + std::string(i < 10 ? "0" : "") + std::to_string(i));
      EXPECT_EQ(p.index, i);
      EXPECT_EQ(p.timestamp_utc, midnight + 900 * i);
      EXPECT_EQ(p.date_label, "Jan 3");
      EXPECT_EQ(p.tooltip_title, p.local_label);
      EXPECT_EQ(p.tooltip_context, "15-min average");
      EXPECT_EQ(p.is_future, i > 40) << i;
      if (i != 36 && i != 40) {
        EXPECT_EQ(p.load_score, std::nullopt) << i;
        EXPECT_EQ(p.band, std::nullopt) << i;
        EXPECT_EQ(p.evidence_label, "No active data") << i;
      }
    }
    EXPECT_EQ(h.points[0].local_label, "12:00 AM");
    EXPECT_EQ(h.points[1].local_label, "12:15 AM");
    EXPECT_EQ(h.points[40].local_label, "10:00 AM");
    EXPECT_EQ(h.points[48].local_label, "12:00 PM");
    EXPECT_EQ(h.points[95].local_label, "11:45 PM");
    // 1.0 and 1.5 average 1.25, which rounds half away from zero.
    EXPECT_EQ(h.points[36].load_score, 1.3);
    EXPECT_EQ(h.points[36].band, "Medium");
    EXPECT_EQ(h.points[36].evidence_label, "Limited evidence");
    EXPECT_EQ(h.points[40].load_score, 2.0);
    EXPECT_EQ(h.points[40].band, "High");
    // Today's summary is the latest minute, not an average.
    EXPECT_EQ(h.summary, (CognitiveLoadHistorySummaryDto{2.0, "High", "Last updated 10:05 AM",
                                                         "Limited evidence"}));
  }
}

TEST_F(LoadHistory, DaySummaries) {
  at_ten_past_ten(0);
  // Today without data.
  auto h = history("day", std::nullopt);
  EXPECT_EQ(h.summary,
            (CognitiveLoadHistorySummaryDto{std::nullopt, std::nullopt,
                                            "No active data for this period.", "No active data"}));
  // The latest minute's time is told in its own clock, as its slot and the timeline
  // tell it, also when it was stored in another offset (here from before a zone
  // change): 9:30 now is 7:30, 5:30 and 8:30 in those clocks.
  for (const auto& [now_offset, stored_offset, label] :
       {std::tuple{0, -120, "Last updated 7:30 AM"}, std::tuple{840, 600, "Last updated 5:30 AM"},
        std::tuple{-600, -660, "Last updated 8:30 AM"}}) {
    SCOPED_TRACE(now_offset);
    clear();
    at_ten_past_ten(now_offset);
    scored(local_at(now_offset, 0, 9, 30), testsupport::kFuelLoad0, stored_offset);
    EXPECT_EQ(history("day", std::nullopt).summary.sub_label, label);
  }
  clear();
  at_ten_past_ten(0);

  // A past day with 12 minutes between 09:00 and 09:11: all in slot 36.
  const int64_t day = -2;
  for (int m = 0; m < 12; ++m) {
    scored(local_at(0, day, 9, m), m % 3 == 0 ? testsupport::kFuelLoad1 : testsupport::kFuelLoad15);
  }
  h = history("day", "2027-01-01");
  EXPECT_EQ(h.period_label, "Jan 1");
  EXPECT_TRUE(h.can_go_forward);
  for (const auto& p : h.points) {
    EXPECT_FALSE(p.is_future);
    EXPECT_EQ(p.load_score.has_value(), p.index == 36) << p.index;
  }
  // Loads 1.0, 1.5, 1.5 four times over: 1.333… rounds to 1.3.
  EXPECT_EQ(h.points[36].load_score, 1.3);
  EXPECT_EQ(h.summary,
            (CognitiveLoadHistorySummaryDto{1.3, "Medium", "Daily average", "Limited evidence"}));

  // A past day without data.
  EXPECT_EQ(history("day", "2026-12-25").summary,
            (CognitiveLoadHistorySummaryDto{std::nullopt, std::nullopt, "Daily average",
                                            "No active data"}));
}

TEST_F(LoadHistory, WeekAndMonthPointsAreDays) {
  for (const int32_t offset : kOffsets) {
    SCOPED_TRACE(offset);
    clear();
    at_ten_past_ten(offset);
    // Five days of the week of 2026-06-08 with 20 minutes each from 23:30, stored an
    // hour further west: each counts for the day its own clock showed (22:30).
    constexpr int64_t kJune8 = 1'780'876'800;
    for (int d = 0; d < 5; ++d) {
      for (int m = 0; m < 20; ++m) {
        scored(local_at(offset, (kJune8 - kToday) / kDay + d, 23, 30 + m),
               d == 0 ? testsupport::kFuelLoad2 : testsupport::kFuelLoad1, offset - 60);
      }
    }
    const auto week = history("week", "2026-06-10");
    EXPECT_EQ(week.period_start_day, "2026-06-08");
    EXPECT_EQ(week.period_end_day, "2026-06-14");
    EXPECT_EQ(week.period_label, "Jun 8-14");
    EXPECT_TRUE(week.can_go_forward);
    ASSERT_EQ(week.points.size(), 7u);
    const char* weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int i = 0; i < 7; ++i) {
      const auto& p = week.points[static_cast<std::size_t>(i)];
      EXPECT_EQ(p.key, "2026-06-" + std::string(i + 8 < 10 ? "0" : "") + std::to_string(i + 8));
      EXPECT_EQ(p.index, i);
      EXPECT_EQ(p.timestamp_utc, local_midnight_utc(ymd(2026, 6, 8 + i), offset));
      EXPECT_EQ(p.local_label, weekdays[i]);
      EXPECT_EQ(p.date_label, "Jun " + std::to_string(8 + i));
      EXPECT_EQ(p.tooltip_title, std::string(weekdays[i]) + ", Jun " + std::to_string(8 + i));
      EXPECT_EQ(p.tooltip_context, "Daily average");
      EXPECT_FALSE(p.is_future);
      EXPECT_EQ(p.load_score, i == 0  ? std::optional(2.0)
                              : i < 5 ? std::optional(1.0)
                                      : std::nullopt);
      EXPECT_EQ(p.evidence_label, i < 5 ? "Moderate evidence" : "No active data");
    }
    // Five days of data are "Limited evidence", whatever their 100 minutes say.
    EXPECT_EQ(week.summary, (CognitiveLoadHistorySummaryDto{1.2, "Medium", "Weekly average",
                                                            "Limited evidence"}));

    const auto month = history("month", "2026-06-30");
    EXPECT_EQ(month.period_label, "June 2026");
    ASSERT_EQ(month.points.size(), 30u);
    EXPECT_EQ(month.points[7].key, "2026-06-08");
    EXPECT_EQ(month.points[7].load_score, 2.0);
    EXPECT_EQ(month.summary.sub_label, "Monthly average");
    EXPECT_EQ(month.summary.evidence_label, "Limited evidence");
  }
}

TEST_F(LoadHistory, CurrentMonthHasFutureDaysAndTwentyDaysAreModerateEvidence) {
  for (const int32_t offset : kOffsets) {
    SCOPED_TRACE(offset);
    clear();
    at_ten_past_ten(offset);
    // Today's minute counts; one stamped after now (a clock that jumped) does not.
    scored(local_at(offset, 0, 9, 0), testsupport::kFuelLoad3, offset);
    scored(local_at(offset, 0, 11, 0), testsupport::kFuelLoad0, offset);
    auto month = history("month", std::nullopt);
    EXPECT_EQ(month.period_label, "January 2027");
    EXPECT_FALSE(month.can_go_forward);
    ASSERT_EQ(month.points.size(), 31u);
    for (const auto& p : month.points) {
      EXPECT_EQ(p.is_future, p.index > 2) << p.index;
    }
    EXPECT_EQ(month.points[2].load_score, 3.0);
    EXPECT_EQ(month.points[3].load_score, std::nullopt);

    // December 2026 with 20 days of data.
    for (int d = 1; d <= 20; ++d) {
      scored(local_at(offset, -d - 2, 12, 0), testsupport::kFuelLoad15, offset);
    }
    month = history("month", "2026-12-01");
    EXPECT_EQ(month.period_label, "December 2026");
    EXPECT_TRUE(month.can_go_forward);
    EXPECT_EQ(month.summary, (CognitiveLoadHistorySummaryDto{1.5, "Medium", "Monthly average",
                                                             "Moderate evidence"}));
  }
}

TEST_F(LoadHistory, LabelsAndNavigation) {
  at_ten_past_ten(0);
  struct Case {
    const char* range;
    std::optional<std::string> selected;
    const char* label;
    bool can_go_forward;
    std::size_t points;
  };
  const Case cases[] = {
      {"day", std::nullopt, "Today, Jan 3", false, 96},
      {"day", "2027-01-02", "Jan 2", true, 96},
      {"week", std::nullopt, "Dec 28-Jan 3", false, 7},
      {"week", "2026-12-27", "Dec 21-27", true, 7},
      {"week", "2026-07-01", "Jun 29-Jul 5", true, 7},
      {"week", "2026-06-14", "Jun 8-14", true, 7},
      {"month", std::nullopt, "January 2027", false, 31},
      {"month", "2026-12-31", "December 2026", true, 31},
      {"month", "2024-02-01", "February 2024", true, 29},
      {"month", "2026-02-28", "February 2026", true, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " " + c.selected.value_or("(none)"));
    const auto h = history(c.range, c.selected);
    EXPECT_EQ(h.period_label, c.label);
    EXPECT_TRUE(h.can_go_back);
    EXPECT_EQ(h.can_go_forward, c.can_go_forward);
    EXPECT_EQ(h.points.size(), c.points);
  }
}

TEST_F(LoadHistory, ReplyKeepsTheRecordsKeyOrder) {
  at_ten_past_ten(0);
  scored(local_at(0, -1, 9, 0), testsupport::kFuelLoad1);
  const auto j = to_json(history("week", std::nullopt));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) {
    keys.push_back(k);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"range", "selectedDay", "periodStartDay",
                                            "periodEndDay", "periodLabel", "canGoBack",
                                            "canGoForward", "summary", "points"}));
  EXPECT_EQ(j["summary"].dump(), R"({"loadScore":1.0,"band":"Medium","subLabel":"Weekly average",)"
                                 R"("evidenceLabel":"Limited evidence"})");
  EXPECT_EQ(j["points"][5].dump(),
            R"({"key":"2027-01-02","index":5,"timestampUtc":1798848000,"localLabel":"Sat",)"
            R"("dateLabel":"Jan 2","loadScore":1.0,"band":"Medium",)"
            R"("evidenceLabel":"Limited evidence","tooltipTitle":"Sat, Jan 2",)"
            R"("tooltipContext":"Daily average","isFuture":false})");
  EXPECT_EQ(j["points"][6]["loadScore"], nullptr);
}

TEST_F(LoadHistory, AFailingQueryFailsWithItsText) {
  at_ten_past_ten(0);
  testsupport::exec_sql(conn(), "DROP TABLE composite");
  release();
  auto h = get_cognitive_load_history(*db, "day", std::nullopt);
  ASSERT_FALSE(h.has_value());
  EXPECT_NE(h.error().find("no such table: composite"), std::string::npos) << h.error();
}

// Epoch seconds of the wall time y-m-d hh:mm read in the offset (minutes east).
int64_t wall(int y, unsigned m, unsigned d, int hh, int mm, int32_t offset) {
  const auto day = std::chrono::sys_days{ymd(y, m, d)}.time_since_epoch().count();
  return int64_t{day} * kDay + hh * 3600 + mm * 60 - int64_t{offset} * 60;
}

// Across a daylight-saving change every minute sits where its own clock put it,
// as the timeline labels it: in the local time of the offset stored with it. The
// slots of a day start at its local midnight in the offset the zone had then.
TEST_F(LoadHistory, MinutesKeepTheirOwnClockAcrossOffsetChanges) {
  constexpr int32_t kEst = -300, kEdt = -240, kCst = -360, kCet = 60;
  struct Minute {
    int64_t utc;
    int32_t offset;
    double fuel;
  };
  struct Case {
    const char* name;
    const char* tz;
    int64_t now;
    std::vector<Minute> minutes;
    const char* range;
    const char* selected;  // none: today, at 10:07 on its clock
    int64_t first_timestamp;
    std::vector<std::pair<int, double>> scored;  // point index, load score
    const char* sub_label;
  };
  const int64_t winter_now = wall(2027, 1, 3, 10, 7, kEst);
  const Case cases[] = {
      {"a summer day seen in winter",
       "America/New_York",
       winter_now,
       {{wall(2026, 7, 15, 9, 0, kEdt), kEdt, testsupport::kFuelLoad1},
        {wall(2026, 7, 15, 9, 14, kEdt), kEdt, testsupport::kFuelLoad1}},
       "day",
       "2026-07-15",
       wall(2026, 7, 15, 0, 0, kEdt),
       {{36, 1.0}},
       "Daily average"},
      {"its week: a minute after midnight is the next day's",
       "America/New_York",
       winter_now,
       {{wall(2026, 7, 15, 9, 0, kEdt), kEdt, testsupport::kFuelLoad1},
        {wall(2026, 7, 16, 0, 30, kEdt), kEdt, testsupport::kFuelLoad2}},
       "week",
       "2026-07-15",
       wall(2026, 7, 13, 0, 0, kEdt),
       {{2, 1.0}, {3, 2.0}},
       "Weekly average"},
      {"spring forward: 1:30 before, 3:30 after, no 2 o'clock hour",
       "America/New_York",
       winter_now,
       {{wall(2026, 3, 8, 1, 30, kEst), kEst, testsupport::kFuelLoad1},
        {wall(2026, 3, 8, 3, 30, kEdt), kEdt, testsupport::kFuelLoad2}},
       "day",
       "2026-03-08",
       wall(2026, 3, 8, 0, 0, kEst),
       {{6, 1.0}, {14, 2.0}},
       "Daily average"},
      {"spring forward seen that morning",
       "America/New_York",
       wall(2026, 3, 8, 10, 7, kEdt),
       {{wall(2026, 3, 7, 23, 30, kEst), kEst, testsupport::kFuelLoad3},
        {wall(2026, 3, 8, 1, 30, kEst), kEst, testsupport::kFuelLoad1},
        {wall(2026, 3, 8, 9, 0, kEdt), kEdt, testsupport::kFuelLoad2}},
       "day",
       nullptr,
       wall(2026, 3, 8, 0, 0, kEst),
       {{6, 1.0}, {36, 2.0}},
       "Last updated 9:00 AM"},
      {"fall back: both 1:15s share their slot",
       "America/New_York",
       winter_now,
       {{wall(2026, 11, 1, 0, 10, kEdt), kEdt, testsupport::kFuelLoad3},
        {wall(2026, 11, 1, 1, 15, kEdt), kEdt, testsupport::kFuelLoad1},
        {wall(2026, 11, 1, 1, 15, kEst), kEst, testsupport::kFuelLoad2}},
       "day",
       "2026-11-01",
       wall(2026, 11, 1, 0, 0, kEdt),
       {{0, 3.0}, {5, 1.5}},
       "Daily average"},
      {"minutes stored in Berlin, seen in New York",
       "America/New_York",
       winter_now,
       {{wall(2026, 12, 20, 15, 0, kCet), kCet, testsupport::kFuelLoad1},
        {wall(2026, 12, 21, 0, 30, kCet), kCet, testsupport::kFuelLoad2}},
       "day",
       "2026-12-20",
       wall(2026, 12, 20, 0, 0, kEst),
       {{60, 1.0}},
       "Daily average"},
      {"the Berlin minute after its midnight",
       "America/New_York",
       winter_now,
       {{wall(2026, 12, 21, 0, 30, kCet), kCet, testsupport::kFuelLoad2}},
       "day",
       "2026-12-21",
       wall(2026, 12, 21, 0, 0, kEst),
       {{2, 2.0}},
       "Daily average"},
      {"today's minute stored in Chicago",
       "America/New_York",
       winter_now,
       {{wall(2027, 1, 3, 8, 30, kCst), kCst, testsupport::kFuelLoad2}},
       "day",
       nullptr,
       wall(2027, 1, 3, 0, 0, kEst),
       {{34, 2.0}},
       "Last updated 8:30 AM"},
      // Clocks that jump from midnight to 1 o'clock: the day starts at the jump.
      {"a day whose midnight the clocks skip",
       "XST3XDT,M9.1.0/0,M4.1.0/0",
       winter_now,
       {{wall(2026, 9, 6, 1, 0, -120), -120, testsupport::kFuelLoad1}},
       "day",
       "2026-09-06",
       wall(2026, 9, 6, 0, 0, -180),
       {{4, 1.0}},
       "Daily average"},
  };
  clock.follow_zone_rules();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedTz tz(c.tz);
    clear();
    clock.set_utc(c.now);
    for (const auto& m : c.minutes) {
      scored(m.utc, m.fuel, m.offset);
    }
    const auto h =
        history(c.range, c.selected ? std::optional<std::string>(c.selected) : std::nullopt);
    ASSERT_FALSE(h.points.empty());
    EXPECT_EQ(h.points.front().timestamp_utc, c.first_timestamp);
    std::vector<std::pair<int, double>> scored_points;
    for (const auto& p : h.points) {
      if (p.load_score) {
        scored_points.emplace_back(p.index, *p.load_score);
      }
    }
    EXPECT_EQ(scored_points, c.scored);
    EXPECT_EQ(h.summary.sub_label, c.sub_label);
    if (h.range == "day") {
      // The slots read 12:00 AM to 11:45 PM, whatever the day's length.
      EXPECT_EQ(h.points[0].local_label, "12:00 AM");
      EXPECT_EQ(h.points[14].local_label, "3:30 AM");
      EXPECT_EQ(h.points[95].local_label, "11:45 PM");
      for (std::size_t i = 1; i < h.points.size(); ++i) {
        EXPECT_EQ(h.points[i].timestamp_utc - h.points[i - 1].timestamp_utc, 900);
      }
      for (const auto& p : h.points) {
        EXPECT_EQ(p.is_future, c.selected == nullptr && p.index > 40) << p.index;
      }
    }
  }
}

}  // namespace
}  // namespace commands::dashboard
