#include "commands/dashboard/timeline.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/minute_rows.h"
#include "support/scored_minutes.h"

namespace commands::dashboard {
namespace {

using testsupport::local_wall_time;
using testsupport::ScoredMinute;

constexpr int64_t kDay = 86'400;

class Timeline : public testsupport::ScoringStoreTest {
 protected:
  void clear() {
    testsupport::exec_sql(conn(),
                          "DELETE FROM composite; DELETE FROM features; DELETE FROM baseline");
  }
  void scored(const ScoredMinute& s) { testsupport::insert_scored_minute(conn(), s); }
  void scored_at(int64_t minute, int64_t hour = 9) {
    ScoredMinute s;
    s.minute = minute;
    s.hour = hour;
    scored(s);
  }
  void bucket(const std::string& feature, int hour, double median) {
    testsupport::insert_bucket_row(conn(), feature, hour, {30, median, 0.1, 0.2});
  }
  DashboardTimelineDto between(int64_t start, int64_t end) {
    auto t = build_dashboard_timeline_between(conn(), "today", start, end);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().to_string());
    return t ? *t : DashboardTimelineDto{};
  }
  DashboardTimelineDto command(std::optional<std::string> range,
                               std::optional<std::string> selected) {
    release();
    auto t = get_dashboard_timeline(*db, range, selected);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
    return t ? *t : DashboardTimelineDto{};
  }
};

TEST_F(Timeline, ThinsToAtMost240PointsFromTheOldest) {
  struct Case {
    int minutes;
    std::size_t points;
    int step;
  };
  const Case cases[] = {{0, 0, 1},     {1, 1, 1},     {240, 240, 1},
                        {241, 121, 2}, {480, 240, 2}, {481, 161, 3}};
  constexpr int64_t kStart = 1'700'000'000 / 60 * 60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    clear();
    for (int i = 0; i < c.minutes; ++i) {
      scored_at(kStart + 60 * i);
    }
    const auto t = between(kStart, kStart + 60 * 1000);
    EXPECT_EQ(t.range, "today");
    ASSERT_EQ(t.points.size(), c.points);
    for (std::size_t k = 0; k < t.points.size(); ++k) {
      EXPECT_EQ(t.points[k].minute_start_utc, kStart + 60 * c.step * static_cast<int64_t>(k));
    }
  }
}

TEST_F(Timeline, WindowByRangeAndSelectedDay) {
  for (const int32_t offset : testsupport::kReadModelOffsets) {
    SCOPED_TRACE(offset);
    clear();
    clock.set_offset_minutes(offset);
    // Sunday 2027-01-03, 10:07 local.
    const int64_t now = local_wall_time(offset, 0, 10, 7);
    clock.set_utc(now);
    const int64_t midnight = local_wall_time(offset, 0, 0, 0);
    const int64_t dec28 = local_wall_time(offset, -6, 0, 0);
    const std::map<std::string, int64_t> minutes = {
        {"dec3", now - 31 * kDay},
        {"month start", now - 2'592'000},
        {"before week", now - 604'800 - 60},
        {"week start", now - 604'800},
        {"dec27 last minute", dec28 - 60},
        {"dec27 last second", dec28 - 1},
        {"dec28", dec28},
        {"jan2 last minute", midnight - 60},
        {"midnight", midnight},
        {"now", now},
        {"after now", now + 60},
    };
    for (const auto& [name, minute] : minutes) {
      scored_at(minute);
    }
    struct Case {
      std::optional<std::string> range, selected;
      const char* label;
      std::set<std::string> want;
    };
    const std::set<std::string> today = {"midnight", "now"};
    const Case cases[] = {
        {std::nullopt, std::nullopt, "today", today},
        {"day", std::nullopt, "today", today},
        {"Week", std::nullopt, "today", today},
        {"", std::nullopt, "today", today},
        {"week",
         std::nullopt,
         "week",
         {"week start", "dec27 last minute", "dec27 last second", "dec28", "jan2 last minute",
          "midnight", "now"}},
        {"month",
         std::nullopt,
         "month",
         {"month start", "before week", "week start", "dec27 last minute", "dec27 last second",
          "dec28", "jan2 last minute", "midnight", "now"}},
        {std::nullopt, "2027-01-03", "day", today},
        {"day", "2026-02-30", "day", today},
        // A week holding today ends now.
        {"week", "2027-01-03", "week", {"dec28", "jan2 last minute", "midnight", "now"}},
        // A past week ends on its Sunday at 23:59:59 local.
        {"week",
         "2026-12-27",
         "week",
         {"before week", "week start", "dec27 last minute", "dec27 last second"}},
        {"Week",
         "2026-12-27",
         "day",
         {"before week", "week start", "dec27 last minute", "dec27 last second"}},
        {"month",
         "2026-12-15",
         "month",
         {"dec3", "month start", "before week", "week start", "dec27 last minute",
          "dec27 last second", "dec28"}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.range.value_or("(none)") + " " + c.selected.value_or("(none)"));
      const auto t = command(c.range, c.selected);
      EXPECT_EQ(t.range, c.label);
      std::set<std::string> got;
      for (const auto& p : t.points) {
        for (const auto& [name, minute] : minutes) {
          if (minute == p.minute_start_utc) {
            got.insert(name);
          }
        }
      }
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST_F(Timeline, MetricsAgainstTheHourlyBaseline) {
  using M = TimelineMetricDto;
  constexpr auto none = std::nullopt;
  struct Case {
    const char* name;
    // backspace_rate, median_iki, cv_iki of the minute
    std::optional<double> backspace, iki, cv;
    // bucket medians for the minute's hour; none means no bucket row
    std::optional<double> b_backspace, b_iki, b_cv;
    M correction, speed, rhythm;
  };
  const Case cases[] = {
      {"typical", 0.0345, 150'000, 0.44, 0.03, 200'000, 0.4, M{3.5, 3.0, 16.7}, M{400, 300, 33.3},
       M{0.4, 0.4, 0.0}},
      {"missing features keep their baseline", none, none, none, 0.03, 200'000, 0.4,
       M{none, 3.0, none}, M{none, 300, none}, M{none, 0.4, none}},
      {"no buckets yet", 0.02, 150'000, 0.25, none, none, none, M{2.0, none, none},
       M{400, none, none}, M{0.3, none, none}},
      {"zero medians", 0.02, 150'000, 0.25, 0.0, 0.0, 0.0, M{2.0, 0.0, none}, M{400, 0, none},
       M{0.3, 0.0, none}},
      {"clamped speeds", 0.02, 100'000, 0.25, 0.02, 1'000'000, 0.25, M{2.0, 2.0, 0.0},
       M{420, 100, 320.0}, M{0.3, 0.3, 0.0}},
      // A non-positive interval gives a speed of 0, never compared.
      {"zero interval", 0.02, 0.0, 0.25, 0.02, 200'000, 0.25, M{2.0, 2.0, 0.0}, M{0, 300, none},
       M{0.3, 0.3, 0.0}},
      {"negative interval", 0.02, -5.0, 0.25, 0.02, 200'000, 0.25, M{2.0, 2.0, 0.0},
       M{0, 300, none}, M{0.3, 0.3, 0.0}},
      {"negative bucket interval", 0.02, 150'000, 0.25, 0.02, -100.0, 0.25, M{2.0, 2.0, 0.0},
       M{400, 0, none}, M{0.3, 0.3, 0.0}},
  };
  constexpr int64_t kMinute = 1'700'000'040;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    ScoredMinute s;
    s.minute = kMinute;
    s.hour = 14;
    s.fuel = 50;
    s.confidence = 0.75;
    s.values = {c.backspace, c.iki, c.cv, 1.0, 0.2, 0.1};
    scored(s);
    if (c.b_backspace)
      bucket("backspace_rate", 14, *c.b_backspace);
    if (c.b_iki)
      bucket("median_iki", 14, *c.b_iki);
    if (c.b_cv)
      bucket("cv_iki", 14, *c.b_cv);
    const auto t = between(kMinute, kMinute);
    ASSERT_EQ(t.points.size(), 1u);
    const auto& p = t.points[0];
    EXPECT_EQ(p.correction_rate, c.correction);
    EXPECT_EQ(p.typing_speed, c.speed);
    EXPECT_EQ(p.typing_rhythm, c.rhythm);
    EXPECT_EQ(p.gauge_fuel, 4);
    EXPECT_EQ(p.confidence, 0.75);
  }
}

TEST_F(Timeline, EachMinuteUsesItsOwnHoursBaselineAndStoredOffset) {
  constexpr int64_t kMinute = 1'700'000'040;  // 22:14 UTC
  bucket("median_iki", 9, 200'000);
  bucket("median_iki", 10, 150'000);
  for (int i = 0; i < 4; ++i) {
    ScoredMinute s;
    s.minute = kMinute + 60 * i;
    s.hour = i % 2 == 0 ? 9 : 10;
    s.offset_minutes = i < 2 ? 120 : -300;
    scored(s);
  }
  const auto t = between(kMinute, kMinute + 600);
  ASSERT_EQ(t.points.size(), 4u);
  EXPECT_EQ(t.points[0].typing_speed.baseline, 300);
  EXPECT_EQ(t.points[1].typing_speed.baseline, 400);
  EXPECT_EQ(t.points[2].typing_speed.baseline, 300);
  EXPECT_EQ(t.points[3].typing_speed.baseline, 400);
  // Each label keeps the clock time at which the minute was recorded.
  EXPECT_EQ(t.points[0].local_label, "12:14 AM");
  EXPECT_EQ(t.points[1].local_label, "12:15 AM");
  EXPECT_EQ(t.points[2].local_label, "5:16 PM");
  EXPECT_EQ(t.points[3].local_label, "5:17 PM");
}

TEST_F(Timeline, AFailingBaselineReadFailsTheBuildButAnEmptyWindowReadsNothing) {
  constexpr int64_t kMinute = 1'700'000'040;
  scored_at(kMinute);
  testsupport::exec_sql(conn(), "DROP TABLE baseline");
  auto failed = build_dashboard_timeline_between(conn(), "today", kMinute, kMinute);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().to_string().find("no such table: baseline"), std::string::npos)
      << failed.error().to_string();
  const auto empty = between(kMinute + 60, kMinute + 3600);
  EXPECT_TRUE(empty.points.empty());
  // The command passes the text on.
  clock.set_utc(kMinute + 30);
  release();
  auto cmd = get_dashboard_timeline(*db, "week", std::nullopt);
  ASSERT_FALSE(cmd.has_value());
  EXPECT_EQ(cmd.error(), failed.error().to_string());
}

TEST_F(Timeline, ReplyKeepsTheRecordsKeyOrder) {
  constexpr int64_t kMinute = 1'700'000'040;
  ScoredMinute s;
  s.minute = kMinute;
  s.values = {std::nullopt, 150'000.0, 0.4, 1.0, 0.2, 0.1};
  s.fuel = 95;
  s.confidence = 0.5;
  scored(s);
  bucket("median_iki", 9, 200'000);
  EXPECT_EQ(to_json(between(kMinute, kMinute)).dump(),
            R"({"range":"today","points":[{"minuteStartUtc":1700000040,"localLabel":"10:14 PM",)"
            R"("correctionRate":{"value":null,"baseline":null,"deltaPct":null},)"
            R"("typingRhythm":{"value":0.4,"baseline":null,"deltaPct":null},)"
            R"("typingSpeed":{"value":400.0,"baseline":300.0,"deltaPct":33.3},)"
            R"("gaugeFuel":7,"confidence":0.5}]})");
}

}  // namespace
}  // namespace commands::dashboard
