#include "commands/dashboard/presentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/data_inspector/load_score.h"
#include "support/fake_clock.h"

namespace commands::dashboard {
namespace {

using commands::data_inspector::cognitive_load_score_from_fuel;
using namespace std::chrono;

TEST(FuelLevel, AtAndAroundEveryBoundary) {
  const struct {
    double fuel;
    int32_t level;
    double load;
  } cases[] = {
      {-5.0, 1, 3.0},
      {0.0, 1, 3.0},
      {8.2499, 1, 3.0},
      {8.25, 2, 2.5},
      {24.7499, 2, 2.5},
      {24.75, 3, 2.0},
      {41.2499, 3, 2.0},
      {41.25, 4, 1.5},
      {50.0, 4, 1.5},
      {57.7499, 4, 1.5},
      {57.75, 5, 1.0},
      {74.2499, 5, 1.0},
      {74.25, 6, 0.5},
      {90.7499, 6, 0.5},
      {90.75, 7, 0.0},
      {99.0, 7, 0.0},
      {100.0, 7, 0.0},
      {150.0, 7, 0.0},
      {std::numeric_limits<double>::infinity(), 7, 0.0},
      {-std::numeric_limits<double>::infinity(), 1, 3.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fuel_level(c.fuel), c.level) << c.fuel;
    EXPECT_DOUBLE_EQ(cognitive_load_score_from_fuel(c.fuel), c.load) << c.fuel;
  }
  // Never stored, but must not be undefined: read as the neutral middle.
  EXPECT_EQ(fuel_level(std::numeric_limits<double>::quiet_NaN()), 4);
}

TEST(PointBand, Thresholds) {
  EXPECT_FALSE(point_band(std::nullopt).has_value());
  EXPECT_EQ(point_band(0.0), "Low");
  EXPECT_EQ(point_band(0.99), "Low");
  EXPECT_EQ(point_band(1.0), "Medium");
  EXPECT_EQ(point_band(1.99), "Medium");
  EXPECT_EQ(point_band(2.0), "High");
  EXPECT_EQ(point_band(3.0), "High");
}

TEST(EvidenceLabel, Thresholds) {
  EXPECT_EQ(evidence_label(0), "No active data");
  EXPECT_EQ(evidence_label(1), "Limited evidence");
  EXPECT_EQ(evidence_label(14), "Limited evidence");
  EXPECT_EQ(evidence_label(15), "Moderate evidence");
  EXPECT_EQ(evidence_label(59), "Moderate evidence");
  EXPECT_EQ(evidence_label(60), "Strong evidence");
  EXPECT_EQ(evidence_label(4'000'000'000u), "Strong evidence");
}

constexpr int64_t utc(int y, unsigned mo, unsigned d, int h, int mi) {
  return sys_days{year{y} / month{mo} / day{d}}.time_since_epoch().count() * 86'400 + h * 3600 +
         mi * 60;
}

TEST(LocalLabels, AcrossMidnightWithPositiveAndNegativeOffsets) {
  testsupport::FakeClock clock;
  const int64_t t = utc(2026, 3, 7, 23, 30);
  EXPECT_EQ(local_date(t, 120, clock), year{2026} / March / 8);
  EXPECT_EQ(local_time_label(t, 120, clock), "1:30 AM");
  EXPECT_EQ(local_date(t, -300, clock), year{2026} / March / 7);
  EXPECT_EQ(local_time_label(t, -300, clock), "6:30 PM");

  // Backwards over midnight and over a year end.
  const int64_t ny = utc(2027, 1, 1, 0, 15);
  EXPECT_EQ(local_date(ny, -60, clock), year{2026} / December / 31);
  EXPECT_EQ(local_time_label(ny, -60, clock), "11:15 PM");
  EXPECT_EQ(local_date(ny, 345, clock), year{2027} / January / 1);
  EXPECT_EQ(local_time_label(ny, 345, clock), "6:00 AM");

  const struct {
    int h, mi;
    const char* want;
  } clocks[] = {{0, 0, "12:00 AM"},   {9, 5, "9:05 AM"},  {11, 59, "11:59 AM"}, {12, 0, "12:00 PM"},
                {12, 30, "12:30 PM"}, {13, 7, "1:07 PM"}, {23, 59, "11:59 PM"}};
  for (const auto& c : clocks) {
    EXPECT_EQ(local_time_label(utc(2026, 6, 1, c.h, c.mi), 0, clock), c.want);
  }

  // Before the epoch.
  EXPECT_EQ(local_date(-1, 0, clock), year{1969} / December / 31);
  EXPECT_EQ(local_time_label(-1, 0, clock), "11:59 PM");
}

TEST(LocalLabels, UnrepresentableInstantUsesTheClock) {
  testsupport::FakeClock clock(utc(2026, 6, 13, 15, 42));
  EXPECT_EQ(local_date(std::numeric_limits<int64_t>::max(), 0, clock), year{2026} / June / 13);
  EXPECT_EQ(local_time_label(std::numeric_limits<int64_t>::min(), 60, clock), "4:42 PM");
}

TEST(DateLabel, NoLeadingZero) {
  EXPECT_EQ(date_label(year{2026} / January / 5), "Jan 5");
  EXPECT_EQ(date_label(year{2026} / March / 7), "Mar 7");
  EXPECT_EQ(date_label(year{2026} / December / 25), "Dec 25");
}

}  // namespace
}  // namespace commands::dashboard
