#include "commands/dashboard/dashboard_state.h"

#include <gtest/gtest.h>

#include <limits>

#include "commands/dashboard/shell_emitter.h"
#include "repos/settings.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "support/fake_clock.h"
#include "support/minute_rows.h"
#include "support/scratch_dir.h"

namespace commands::dashboard {
namespace {

// 1,700,000,000 is 22:13:20 UTC; the fake clock's offset is 0, so the local hour is 22.
constexpr int64_t kNow = 1'700'000'000;
constexpr int kHour = 22;
constexpr int64_t kDay = 86'400;

class Dashboard : public ::testing::Test {
 protected:
  void SetUp() override {
    db.reset();
    dir = std::make_unique<testsupport::ScratchDir>();
    auto opened = db::AppDb::open(dir->path(), clock);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db = *opened;
  }
  void installed_days_ago(double days) {
    ASSERT_TRUE(repos::settings::set_setting(
                    *db, kInstalledAtKey, std::to_string(kNow - static_cast<int64_t>(days * kDay)))
                    .has_value());
  }
  // An active minute with typing and pointer values.
  void active_minute(int64_t minute, std::optional<double> backspace, std::optional<double> iki,
                     std::optional<double> cv, std::optional<double> dc) {
    testsupport::MinuteSpec m;
    m.minute = minute;
    m.hour = kHour;
    m.values = {backspace, iki, cv, std::nullopt, dc, 0.1};
    auto locked = db->lock();
    testsupport::insert_feature_row(locked.conn(), m);
  }
  void composite(int64_t minute, double fuel, double confidence) {
    auto row = testsupport::fuel_row(minute, fuel, fuel);
    row.confidence = confidence;
    auto locked = db->lock();
    testsupport::insert_composite_row(locked.conn(), row);
  }
  void bucket(const std::string& feature, double median) {
    auto locked = db->lock();
    testsupport::insert_bucket_row(locked.conn(), feature, kHour, {30, median, 0.1, 0.2});
  }
  void curve(int hour, double fuel) {
    auto locked = db->lock();
    testsupport::exec_sql(locked.conn(), "INSERT INTO baseline_curve VALUES (" +
                                             std::to_string(hour) + ", " + std::to_string(fuel) +
                                             ", 1)");
  }
  DashboardState build() {
    auto s = build_dashboard_state(*db, "dev-1");
    EXPECT_TRUE(s.has_value()) << (s.has_value() ? "" : s.error());
    return s.has_value() ? *s : DashboardState{};
  }
  // A store past the learning days with a full set of recent values and baselines.
  void typical_store(double days, double confidence) {
    installed_days_ago(days);
    active_minute(kNow - 120, 0.05, 200'000, 0.4, 2.0);
    composite(kNow - 120, 50, confidence);
    bucket("cv_iki", 0.5);
    bucket("median_iki", 187'500);  // 320 cpm
    bucket("dc_per_click", 2.0);
    bucket("backspace_rate", 0.04);
  }

  std::unique_ptr<testsupport::ScratchDir> dir;
  testsupport::FakeClock clock{kNow};
  std::shared_ptr<db::AppDb> db;
};

TEST_F(Dashboard, EmptyStore) {
  const DashboardState s = build();
  const nlohmann::ordered_json j = to_json(s);
  const auto metric = [](const char* unit) {
    return nlohmann::ordered_json{
        {"value", 0.0}, {"unit", unit}, {"delta", nullptr}, {"deltaKind", nullptr}};
  };
  const nlohmann::ordered_json want = {
      {"deviceId", "dev-1"},
      {"installedAtUtc", kNow},
      {"journeyDay", 0},
      {"gaugeLocked", true},
      {"gaugeState", "locked"},
      {"fuelValue", 4},
      {"fuelComparison", "unknown"},
      {"fuelComparisonCopy", "Learning your usual fuel for this time of day"},
      {"confidence", 0.0},
      {"vitals",
       {{"collecting", true},
        {"typingRhythm", metric("CV")},
        {"clickPrecision", metric("changes")},
        {"typingSpeed", metric("cpm")},
        {"correctionRate", metric("%")}}},
      {"chartEmpty", true},
      {"modelLine", nlohmann::ordered_json::array()},
      {"syncStatus", "never"},
      {"lastSyncSuccessAtUtc", nullptr},
      {"founderEmail", nullptr},
  };
  EXPECT_EQ(j.dump(), want.dump());
  // The install time was recorded once and is kept.
  clock.set_utc(kNow + 5 * kDay);
  EXPECT_EQ(build().installed_at_utc, kNow);
  EXPECT_EQ(build().journey_day, 5);
}

TEST_F(Dashboard, GaugeAndDeltasByJourneyDayAndConfidence) {
  struct Case {
    double days;
    double confidence;
    bool locked;
    bool deltas;
  };
  const Case cases[] = {{13, 1.0, true, false}, {14, 1.0, false, true}, {20, 0.97, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    SetUp();  // a fresh store in a fresh folder per case
    typical_store(c.days, c.confidence);
    const DashboardState s = build();
    EXPECT_EQ(s.journey_day, static_cast<int32_t>(c.days));
    EXPECT_EQ(s.gauge_locked, c.locked);
    EXPECT_EQ(s.gauge_state, c.locked ? "locked" : "active");
    EXPECT_EQ(s.fuel_value, 4);
    EXPECT_FALSE(s.vitals.collecting);
    EXPECT_EQ(s.vitals.typing_rhythm.value, 0.4);
    EXPECT_EQ(s.vitals.typing_speed.value, 300);
    EXPECT_EQ(s.vitals.click_precision.value, 2.0);
    EXPECT_EQ(s.vitals.correction_rate.value, 5.0);
    if (c.deltas) {
      EXPECT_EQ(s.vitals.typing_rhythm.delta, "-20% vs typical");
      EXPECT_EQ(s.vitals.typing_rhythm.delta_kind, "good");
      EXPECT_EQ(s.vitals.typing_speed.delta, "-6% vs typical");
      EXPECT_EQ(s.vitals.typing_speed.delta_kind, "bad");  // slower typing is worse
      EXPECT_EQ(s.vitals.click_precision.delta, "+0% vs typical");
      EXPECT_EQ(s.vitals.click_precision.delta_kind, "neutral");
      EXPECT_EQ(s.vitals.correction_rate.delta, "+25% vs typical");
      EXPECT_EQ(s.vitals.correction_rate.delta_kind, "bad");
    } else {
      EXPECT_FALSE(s.vitals.typing_rhythm.delta);
      EXPECT_FALSE(s.vitals.typing_speed.delta_kind);
    }
  }
}

TEST_F(Dashboard, ChartEmptyAndCollecting) {
  struct Case {
    double days;
    bool with_minutes;
    bool chart_empty;
  };
  const Case cases[] = {{0, false, true}, {1, true, false}, {2, false, false}, {-3, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    SetUp();
    installed_days_ago(c.days);  // negative: an install time in the future
    if (c.with_minutes) {
      active_minute(kNow - 60, 0.1, 150'000, 0.3, 1.0);
    }
    const DashboardState s = build();
    EXPECT_EQ(s.journey_day, c.days < 0 ? 0 : static_cast<int32_t>(c.days));
    EXPECT_EQ(s.chart_empty, c.chart_empty);
    EXPECT_TRUE(s.vitals.collecting);
    EXPECT_EQ(s.vitals.typing_speed.value, 0);
  }
}

// A stored install time at either end of the 64-bit range neither overflows the
// age nor the day count.
TEST_F(Dashboard, ExtremeInstallTimesSaturate) {
  struct Case {
    int64_t installed;
    int32_t journey_day;
  };
  const Case cases[] = {
      {std::numeric_limits<int64_t>::min(), std::numeric_limits<int32_t>::max()},
      {std::numeric_limits<int64_t>::max(), 0},
      {kNow - int64_t{std::numeric_limits<int32_t>::max()} * 86'400 - 86'400,
       std::numeric_limits<int32_t>::max()},
      {0, static_cast<int32_t>(kNow / 86'400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed);
    ASSERT_TRUE(repos::settings::set_setting(*db, kInstalledAtKey, std::to_string(c.installed))
                    .has_value());
    EXPECT_EQ(build().journey_day, c.journey_day);
  }
}

TEST_F(Dashboard, ModelLineTakesHoursNineToFifteen) {
  curve(9, 95);   // level 7
  curve(15, 10);  // level 2
  curve(3, 95);   // not on the line
  const DashboardState s = build();
  ASSERT_EQ(s.model_line.size(), 7u);
  const std::vector<ChartModelPointDto> want = {{"MON", 7}, {"TUE", 4}, {"WED", 4}, {"THU", 4},
                                                {"FRI", 4}, {"SAT", 4}, {"SUN", 2}};
  EXPECT_EQ(s.model_line, want);
}

TEST_F(Dashboard, ComparisonWithTheUsualFuelOfTheHour) {
  struct Case {
    double usual;
    const char* comparison;
    const char* copy;
  };
  const Case cases[] = {{60, "below", "Below usual for this time of day"},
                        {45, "near", "Near usual for this time of day"},
                        {30, "above", "Above usual for this time of day"}};
  composite(kNow - 60, 50, 0.5);
  for (const Case& c : cases) {
    {
      auto locked = db->lock();
      testsupport::exec_sql(locked.conn(), "DELETE FROM baseline_curve");
    }
    curve(kHour, c.usual);
    const DashboardState s = build();
    EXPECT_EQ(s.fuel_comparison, c.comparison) << c.usual;
    EXPECT_EQ(s.fuel_comparison_copy, c.copy) << c.usual;
  }
  // No curve row for this hour: still learning.
  auto locked = db->lock();
  auto none = compare_fuel_to_usual_time_of_day(locked.conn(), 50.0, 3);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->first, "unknown");
}

// At UTC+2:30 the local hour is 0, not the UTC hour 22: the curve and the buckets
// of hour 22 hold values that would give a different comparison and delta.
TEST_F(Dashboard, NonZeroOffsetNewestSmoothedCompositeAndSixtyMinuteAverage) {
  clock.set_offset_minutes(150);
  installed_days_ago(30);
  // The newest row is inserted first, so only the time order finds it. Its raw
  // fuel (95, level 7) differs from its smoothed fuel (20, level 2).
  auto newest = testsupport::fuel_row(kNow - 60, 95, 20);
  newest.confidence = 1.0;
  auto older = testsupport::fuel_row(kNow - 120, 90, 90);
  older.confidence = 0.5;
  {
    auto locked = db->lock();
    testsupport::insert_composite_row(locked.conn(), newest);
    testsupport::insert_composite_row(locked.conn(), older);
    testsupport::exec_sql(locked.conn(), "INSERT INTO baseline_curve VALUES (0, 50, 1)");
    testsupport::exec_sql(locked.conn(), "INSERT INTO baseline_curve VALUES (22, 10, 1)");
    testsupport::insert_bucket_row(locked.conn(), "cv_iki", 0, {30, 0.5, 0.1, 0.2});
    testsupport::insert_bucket_row(locked.conn(), "cv_iki", kHour, {30, 0.4, 0.1, 0.2});
  }
  // 60 active minutes with a CV of 0.4, then a 61st, older one of 10 that an
  // unlimited average would take in (giving 0.6).
  for (int i = 1; i <= 61; ++i) {
    active_minute(kNow - 60 * i, 0.05, 200'000, i == 61 ? 10.0 : 0.4, 2.0);
  }
  const DashboardState s = build();
  EXPECT_EQ(s.fuel_value, 2);
  EXPECT_EQ(s.confidence, 1.0);
  EXPECT_FALSE(s.gauge_locked);
  EXPECT_EQ(s.fuel_comparison, "below");  // level 2 against the usual level 4 of hour 0
  EXPECT_EQ(s.vitals.typing_rhythm.value, 0.4);
  EXPECT_EQ(s.vitals.typing_rhythm.delta, "-20% vs typical");
}

TEST_F(Dashboard, NoDeltaWithoutAMeasuredValueOrABaseline) {
  typical_store(30, 1.0);
  {
    auto locked = db->lock();
    testsupport::exec_sql(locked.conn(), "DELETE FROM features");
    testsupport::exec_sql(locked.conn(),
                          "UPDATE baseline SET median = 0 WHERE feature_name = 'cv_iki'");
  }
  // Only pointer minutes: no typing values at all.
  active_minute(kNow - 60, 0.0, std::nullopt, std::nullopt, 3.0);
  const DashboardState s = build();
  EXPECT_FALSE(s.vitals.collecting);
  EXPECT_EQ(s.vitals.typing_speed.value, 0);
  EXPECT_FALSE(s.vitals.typing_speed.delta);
  EXPECT_FALSE(s.vitals.typing_speed.delta_kind);
  EXPECT_EQ(s.vitals.typing_rhythm.value, 0);
  EXPECT_FALSE(s.vitals.typing_rhythm.delta);
  EXPECT_EQ(s.vitals.click_precision.delta, "+50% vs typical");
  EXPECT_EQ(s.vitals.correction_rate.delta, "-100% vs typical");  // a measured 0 %
}

TEST_F(Dashboard, NoSpeedDeltaFromANonPositiveInterval) {
  for (const double iki : {0.0, -40.0}) {
    SCOPED_TRACE(iki);
    SetUp();
    typical_store(30, 1.0);
    {
      auto locked = db->lock();
      testsupport::exec_sql(locked.conn(),
                            "UPDATE features SET median_iki = " + std::to_string(iki));
    }
    const DashboardState s = build();
    EXPECT_EQ(s.vitals.typing_speed.value, 0);
    EXPECT_FALSE(s.vitals.typing_speed.delta);
    EXPECT_FALSE(s.vitals.typing_speed.delta_kind);
    EXPECT_EQ(s.vitals.typing_rhythm.delta, "-20% vs typical");
  }
}

TEST_F(Dashboard, DamagedInstallTimeFailsEveryBuild) {
  const char* damaged[] = {" 123", "12a", "", "+", "1e9"};
  for (const char* text : damaged) {
    ASSERT_TRUE(repos::settings::set_setting(*db, kInstalledAtKey, text).has_value());
    auto s = build_dashboard_state(*db, "dev-1");
    ASSERT_FALSE(s.has_value()) << text;
    EXPECT_EQ(s.error(), std::string(text).empty() ? "cannot parse integer from empty string"
                                                   : "invalid digit found in string")
        << text;
  }
  ASSERT_TRUE(repos::settings::set_setting(*db, kInstalledAtKey, "+1699000000").has_value());
  EXPECT_EQ(*ensure_installed_at_utc(*db), 1'699'000'000);
}

TEST(DashboardRules, TypingSpeedAndPctDelta) {
  EXPECT_EQ(typing_speed_cpm(150'000), 400);
  EXPECT_EQ(typing_speed_cpm(100'000), 420);
  EXPECT_EQ(typing_speed_cpm(1'000'000), 100);
  EXPECT_FALSE(typing_speed_cpm(0));
  EXPECT_FALSE(typing_speed_cpm(std::nan("")));

  struct Case {
    double value, baseline;
    std::optional<std::pair<std::string, std::string>> want;
  };
  using P = std::pair<std::string, std::string>;
  const Case cases[] = {
      {300, 320, P{"-6% vs typical", "good"}},
      {0.4, 0.5, P{"-20% vs typical", "good"}},
      {100.3, 100, P{"+0% vs typical", "neutral"}},
      {112, 100, P{"+12% vs typical", "bad"}},
      // Halves round away from zero; the sign is the unrounded pct's.
      {9, 8, P{"+13% vs typical", "bad"}},
      {7, 8, P{"-13% vs typical", "good"}},
      {99.7, 100, P{"-0% vs typical", "neutral"}},
      {1, 0, std::nullopt},
      {1, 1e-10, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pct_delta(c.value, c.baseline), c.want) << c.value << " vs " << c.baseline;
  }
  EXPECT_EQ(round1(0.25), 0.3);
  EXPECT_EQ(round1(-0.25), -0.3);
}

class RecordingEmitter final : public Emitter {
 public:
  util::Result<void, std::string> emit(std::string_view event,
                                       const nlohmann::ordered_json& payload) override {
    if (fail) {
      return util::unexpected(std::string("no windows"));
    }
    sent.emplace_back(std::string(event), payload.dump());
    return {};
  }
  bool fail = false;
  std::vector<std::pair<std::string, std::string>> sent;
};

TEST_F(Dashboard, EmitSendsTheFullStateToAllWindows) {
  RecordingEmitter emitter;
  ASSERT_TRUE(emit_dashboard_updated(emitter, *db, "dev-1").has_value());
  ASSERT_EQ(emitter.sent.size(), 1u);
  EXPECT_EQ(emitter.sent[0].first, "app://dashboard-updated");
  EXPECT_EQ(emitter.sent[0].second, to_json(build()).dump());
  emitter.fail = true;
  auto failed = emit_dashboard_updated(emitter, *db, "dev-1");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "no windows");
}

// An application that keeps each emitted payload as the text it would send, so the
// key order that reaches the pages is visible.
class WireApp final : public shell::App {
 public:
  WireApp() : App(shell::ShellConfig{}) {}
  shell::Result<std::shared_ptr<shell::Window>> create_window(
      const shell::WindowOptions&) override {
    return shell::Error{"no windows"};
  }
  std::shared_ptr<shell::Window> get_window(const std::string&) override { return nullptr; }
  std::vector<std::string> window_labels() override { return {}; }
  shell::Result<std::shared_ptr<shell::Tray>> create_tray(shell::TrayOptions) override {
    return shell::Error{"no tray"};
  }
  std::shared_ptr<shell::Tray> tray_by_id(const std::string&) override { return nullptr; }
  shell::Status emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    sent.emplace_back(event, payload.dump());
    return shell::Status::ok();
  }
  shell::Status emit_to(const std::string&, const std::string&,
                        const nlohmann::ordered_json&) override {
    return shell::Status::ok();
  }
  void post_to_main(std::function<void()>) override {}
  bool is_main_thread() const override { return true; }
  void request_exit(int) override {}

  std::vector<std::pair<std::string, std::string>> sent;

 protected:
  shell::Status run_loop(const shell::SetupHook&) override { return shell::Status::ok(); }
  int exit_code() const override { return 0; }
  void shutdown() override {}
  shell::Status start_dragging(const std::string&) override { return shell::Status::ok(); }
  void wake_for_restart() override {}
};

TEST_F(Dashboard, TheEventReachesTheShellInTheRecordsKeyOrder) {
  WireApp app;
  ASSERT_TRUE(emit_dashboard_updated(app, *db, "dev-1").has_value());
  ASSERT_EQ(app.sent.size(), 1u);
  EXPECT_EQ(app.sent[0].first, "app://dashboard-updated");
  EXPECT_EQ(app.sent[0].second, to_json(build()).dump());
  EXPECT_EQ(app.sent[0].second.rfind("{\"deviceId\":", 0), 0u) << app.sent[0].second;
}

TEST_F(Dashboard, CommandLoadsTheDeviceIdFromTheConfigFolder) {
  testsupport::ScratchDir config;
  auto first = get_dashboard_state(*db, config.path());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->device_id.size(), 36u);
  auto second = get_dashboard_state(*db, config.path());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->device_id, first->device_id);
}

}  // namespace
}  // namespace commands::dashboard
