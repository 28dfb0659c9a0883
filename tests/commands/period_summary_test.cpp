#include "commands/dashboard/period_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/minute_rows.h"
#include "support/scored_minutes.h"

namespace commands::dashboard {
namespace {

// UTC midnight of Monday 2026-06-08.
constexpr int64_t kJune8 = 1'780'876'800;
constexpr int64_t kDay = 86'400;

class PeriodSummary : public testsupport::ScoringStoreTest {
 protected:
  // Minutes of one UTC day from 01:00 onwards, one per fuel value.
  void day_of(int64_t days_after_june8, std::vector<double> fuels) {
    int64_t minute = kJune8 + days_after_june8 * kDay + 3600;
    for (double fuel : fuels) {
      testsupport::ScoredMinute s;
      s.minute = minute;
      s.fuel = fuel;
      testsupport::insert_scored_minute(conn(), s);
      minute += 60;
    }
  }
  DashboardPeriodSummaryDto summary(int64_t start, int64_t end,
                                    std::optional<std::string> range = std::nullopt) {
    release();
    auto s = get_dashboard_period_summary(*db, range, start, end);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error());
    return s ? *s : DashboardPeriodSummaryDto{};
  }
  DashboardPeriodSummaryDto whole_june() { return summary(kJune8 - 7 * kDay, kJune8 + 30 * kDay); }
};

// Fuel values of each level.
constexpr double L1 = 0, L2 = 16, L4 = 50, L5 = 66, L6 = 82, L7 = 99;

TEST_F(PeriodSummary, RangeIsEchoedNormalised) {
  struct Case {
    std::optional<std::string> range;
    const char* want;
  };
  const Case cases[] = {{std::nullopt, "week"}, {"week", "week"},   {"month", "month"},
                        {"day", "today"},       {"Month", "today"}, {"", "today"}};
  for (const auto& c : cases) {
    const auto s = summary(5, 10, c.range);
    EXPECT_EQ(s.range, c.want) << c.range.value_or("(none)");
    EXPECT_EQ(s.start_utc, 5);
    EXPECT_EQ(s.end_utc, 10);
  }
}

TEST_F(PeriodSummary, DayAveragesInFuelLevels) {
  day_of(0, {95, 95, 50});  // levels 7, 7, 4
  day_of(1, {8.25});        // level 2
  const auto s = whole_june();
  ASSERT_EQ(s.days.size(), 2u);
  EXPECT_EQ(s.days[0], (PeriodDayDto{"2026-06-08", "Mon", "Jun 8", 6.0, 3}));
  EXPECT_EQ(s.days[1], (PeriodDayDto{"2026-06-09", "Tue", "Jun 9", 2.0, 1}));
  EXPECT_EQ(s.days_tracked, 2);
  EXPECT_EQ(s.average_fuel, 4.0);
}

TEST_F(PeriodSummary, EveryDayWeighsTheSame) {
  day_of(0, std::vector<double>(1000, L7));
  day_of(1, {L1});
  EXPECT_EQ(whole_june().average_fuel, 4.0);
}

TEST_F(PeriodSummary, BestDayIsTheLatestOfEqualsAndLowestTheEarliest) {
  day_of(0, {L5, L5, L5, L5, L6});  // 5.2
  day_of(1, {L4});
  day_of(2, {L5, L5, L5, L5, L6});  // 5.2
  day_of(3, {L4});
  const auto s = whole_june();
  ASSERT_TRUE(s.best_day && s.lowest_day);
  EXPECT_EQ(s.best_day->key, "2026-06-10");
  EXPECT_EQ(s.best_day->average_fuel, 5.2);
  EXPECT_EQ(s.lowest_day->key, "2026-06-09");
}

TEST_F(PeriodSummary, DistributionByRoundedDayLevel) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> days;
    std::vector<int32_t> counts;
    std::vector<double> percents;
  };
  const Case cases[] = {
      // 5.5 rounds half away from zero into the high group; 1.4 stays very low.
      {"half levels", {{L5, L6}, {L1, L1, L1, L2, L2}}, {1, 0, 0, 1}, {50, 0, 0, 50}},
      {"one day in each of three groups", {{L7}, {L4}, {L2}}, {1, 1, 1, 0}, {33.3, 33.3, 33.3, 0}},
      {"no days", {}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::exec_sql(conn(), "DELETE FROM composite; DELETE FROM features");
    for (std::size_t d = 0; d < c.days.size(); ++d) {
      day_of(static_cast<int64_t>(d), c.days[d]);
    }
    const auto s = whole_june();
    ASSERT_EQ(s.distribution.size(), 4u);
    const char* labels[] = {"High fuel (6-7)", "Good fuel (4-5)", "Low fuel (2-3)",
                            "Very low fuel (1)"};
    for (std::size_t g = 0; g < 4; ++g) {
      EXPECT_EQ(s.distribution[g], (PeriodDistributionDto{labels[g], c.counts[g], c.percents[g]}));
    }
  }
}

TEST_F(PeriodSummary, DaysFollowTheOffsetStoredWithEachMinute) {
  testsupport::ScoredMinute s;
  s.minute = kJune8 + 23 * 3600 + 30 * 60;  // 23:30 UTC
  s.offset_minutes = 120;
  testsupport::insert_scored_minute(conn(), s);
  const auto summary_ = whole_june();
  ASSERT_EQ(summary_.days.size(), 1u);
  EXPECT_EQ(summary_.days[0].key, "2026-06-09");
}

TEST_F(PeriodSummary, WeekBucketsSplitByMonth) {
  // 28 June to 3 July.
  for (int64_t d = 20; d <= 25; ++d) {
    day_of(d, {L4});
  }
  const auto s = whole_june();
  std::vector<PeriodWeekDto> want = {
      {"2026-06-w4", "Week 4", "Jun 28", 4.0},
      {"2026-06-w5", "Week 5", "Jun 29 - Jun 30", 4.0},
      {"2026-07-w1", "Week 1", "Jul 1 - Jul 3", 4.0},
  };
  EXPECT_EQ(s.weeks, want);
}

TEST_F(PeriodSummary, EndBeforeStartIsTheEmptySummary) {
  day_of(0, {L4});
  const auto s = summary(kJune8 + kDay, kJune8);
  EXPECT_EQ(to_json(s).dump(),
            R"j({"range":"week","startUtc":1780963200,"endUtc":1780876800,"averageFuel":null,)j"
            R"j("days":[],"weeks":[],"bestDay":null,"lowestDay":null,"daysTracked":0,)j"
            R"j("distribution":[{"label":"High fuel (6-7)","count":0,"percent":0.0},)j"
            R"j({"label":"Good fuel (4-5)","count":0,"percent":0.0},)j"
            R"j({"label":"Low fuel (2-3)","count":0,"percent":0.0},)j"
            R"j({"label":"Very low fuel (1)","count":0,"percent":0.0}]})j");
}

TEST_F(PeriodSummary, ReplyKeepsTheRecordsKeyOrder) {
  day_of(0, {L4});
  const std::string day =
      R"j({"key":"2026-06-08","label":"Mon","dateLabel":"Jun 8","averageFuel":4.0,)j"
      R"j("trackedMinutes":1})j";
  EXPECT_EQ(to_json(summary(kJune8, kJune8 + kDay, "month")).dump(),
            R"j({"range":"month","startUtc":1780876800,"endUtc":1780963200,"averageFuel":4.0,)j"
            R"j("days":[)j" +
                day +
                R"j(],)j"
                R"j("weeks":[{"key":"2026-06-w2","label":"Week 2","dateRangeLabel":"Jun 8",)j"
                R"j("averageFuel":4.0}],)j"
                R"j("bestDay":)j" +
                day + R"j(,"lowestDay":)j" + day +
                R"j(,"daysTracked":1,)j"
                R"j("distribution":[{"label":"High fuel (6-7)","count":0,"percent":0.0},)j"
                R"j({"label":"Good fuel (4-5)","count":1,"percent":100.0},)j"
                R"j({"label":"Low fuel (2-3)","count":0,"percent":0.0},)j"
                R"j({"label":"Very low fuel (1)","count":0,"percent":0.0}]})j");
}

TEST_F(PeriodSummary, AFailingRowFailsWithItsText) {
  day_of(0, {L4});
  testsupport::exec_sql(conn(), "DROP TABLE composite");
  release();
  auto s = get_dashboard_period_summary(*db, std::nullopt, kJune8, kJune8 + kDay);
  ASSERT_FALSE(s.has_value());
  EXPECT_NE(s.error().find("no such table: composite"), std::string::npos) << s.error();
}

}  // namespace
}  // namespace commands::dashboard
