#include "commands/data_inspector/snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/data_inspector/format.h"
#include "repos/settings.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/minute_rows.h"
#include "support/scratch_dir.h"

namespace {

using capture::CaptureEvent;
using capture::CaptureEventKind;
using commands::data_inspector::format_event_kind;
using commands::data_inspector::format_optional_f64;
using commands::data_inspector::format_signed;
using std::chrono::microseconds;

constexpr const char* kDash = "\u2014";

CaptureEvent key_down(uint32_t code, bool backspace = false, bool modifier = false) {
  CaptureEvent ev;
  ev.kind = CaptureEventKind::KeyDown;
  ev.key_id = code;
  ev.is_backspace = backspace;
  ev.is_modifier = modifier;
  return ev;
}

CaptureEvent pointer(CaptureEventKind kind, double x, double y, uint8_t button = 0) {
  CaptureEvent ev;
  ev.kind = kind;
  ev.x = x;
  ev.y = y;
  ev.button = button;
  return ev;
}

CaptureEvent scroll(double delta) {
  CaptureEvent ev;
  ev.kind = CaptureEventKind::Scroll;
  ev.delta = delta;
  return ev;
}

TEST(DataInspectorFormat, EventKindsAndDetails) {
  CaptureEvent key_up;
  key_up.kind = CaptureEventKind::KeyUp;
  key_up.key_id = 38;
  key_up.is_backspace = true;  // never shown on a release
  struct Case {
    CaptureEvent ev;
    const char* kind;
    const char* detail;
  } cases[] = {
      {key_down(22, true), "Key down", "key_id 22 (backspace)"},
      {key_down(50, false, true), "Key down", "key_id 50 (modifier)"},
      {key_down(22, true, true), "Key down", "key_id 22 (backspace, modifier)"},
      {key_down(0), "Key down", "key_id 0"},
      {key_up, "Key up", "key_id 38"},
      {pointer(CaptureEventKind::MouseMove, 812.4, 439.5), "Mouse move", "x 812, y 440"},
      {pointer(CaptureEventKind::MouseDown, 100.4, 200.6, 1), "Mouse down",
       "button 1, x 100, y 201"},
      {pointer(CaptureEventKind::MouseUp, -0.2, 3, 8), "Mouse up", "button 8, x 0, y 3"},
      {scroll(-3), "Scroll", "delta -3.0"},
      {scroll(0), "Scroll", "delta 0.0"},
  };
  for (const auto& c : cases) {
    auto [kind, detail] = format_event_kind(c.ev);
    EXPECT_EQ(kind, c.kind) << c.detail;
    EXPECT_EQ(detail, c.detail);
  }
}

TEST(DataInspectorFormat, Numbers) {
  struct Case {
    std::optional<double> value;
    uint32_t decimals;
    const char* text;
  } plain[] = {
      {std::nullopt, 3, kDash},
      {0.25, 3, "0.250"},
      {1234.56, 0, "1235"},
      {-0.0, 3, "0.000"},
      {-0.0004, 3, "0.000"},
      {-0.0006, 3, "-0.001"},
      {-7.25, 1, "-7.2"},
      // Plain up to 1e15, then the exponent form with the same places.
      {1e15, 0, "1000000000000000"},
      {999999999999999.9, 1, "999999999999999.9"},
      {1.5e15, 0, "2e+15"},
      {1e21, 0, "1e+21"},
      {1e308, 3, "1.000e+308"},
      {-2.5e16, 1, "-2.5e+16"},
      {1e-300, 3, "0.000"},
  };
  for (const auto& c : plain) {
    EXPECT_EQ(format_optional_f64(c.value, c.decimals), c.text)
        << (c.value ? *c.value : 0) << " with " << c.decimals;
  }
  struct Signed {
    double value;
    const char* text;
  } signed_cases[] = {{0.0, "+0.00"},  {-0.0, "+0.00"}, {-0.001, "+0.00"},   {0.35, "+0.35"},
                      {-1.2, "-1.20"}, {3, "+3.00"},    {1e20, "+1.00e+20"}, {-1e20, "-1.00e+20"}};
  for (const auto& c : signed_cases) {
    EXPECT_EQ(format_signed(c.value, 2), c.text) << c.value;
  }
  EXPECT_EQ(format_optional_f64(std::numeric_limits<double>::infinity(), 1), kDash);
  EXPECT_EQ(format_optional_f64(std::nan(""), 1), kDash);
}

TEST(DataInspectorFormat, LiveRowAgesAndTimes) {
  commands::data_inspector::BufferCopy copy;
  copy.now_us = 10'000'000;
  CaptureEvent older = key_down(1);
  older.t_us = copy.now_us - 2'340'000;
  CaptureEvent future = key_down(2);
  future.t_us = copy.now_us + 500'000;  // stamped after the copy's reading
  copy.recent = {older, future};
  testsupport::FakeClock clock(1'700'000'000, 60);
  auto rows = commands::data_inspector::live_event_rows(copy, 1'700'000'000, clock);
  ASSERT_EQ(rows.size(), 2u);
  // Newest first.
  EXPECT_EQ(rows[0].detail, "key_id 2");
  EXPECT_EQ(rows[0].seconds_ago, "0.0s ago");
  EXPECT_EQ(rows[0].local_time, "Nov 14, 2023 11:13:20 PM");
  EXPECT_EQ(rows[1].seconds_ago, "2.3s ago");
  EXPECT_EQ(rows[1].local_time, "Nov 14, 2023 11:13:18 PM");
}

class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::AppDb::open(dir_.path(), clock_);
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_ = *opened;
  }

  void push(CaptureEvent ev, microseconds after) {
    clock_.advance_monotonic(after);
    std::lock_guard lock(handle_.buffer->mu);
    handle_.buffer->events.push(ev);
  }

  commands::data_inspector::DataInspectorSnapshot snapshot(
      const capture::CaptureHandle* handle, std::optional<uint32_t> events = std::nullopt,
      std::optional<uint32_t> rows = std::nullopt) {
    auto snap = commands::data_inspector::get_data_inspector_snapshot(*db_, handle, events, rows);
    EXPECT_TRUE(snap) << snap.error();
    return snap ? *snap : commands::data_inspector::DataInspectorSnapshot{};
  }

  void insert_minutes(int n) {
    auto conn = db_->lock();
    testsupport::exec_sql(*conn, "BEGIN");
    for (int i = 0; i < n; ++i) {
      testsupport::MinuteSpec m;
      m.minute = 1'699'990'000 + i * 60;
      m.values = {0.05, 180000, 0.4, 1.5, 0.0, 0.25};
      testsupport::insert_feature_row(*conn, m);
      testsupport::insert_composite_row(*conn, testsupport::fuel_row(m.minute, 50, 50));
    }
    testsupport::exec_sql(*conn, "COMMIT");
  }

  testsupport::ScratchDir dir_;
  testsupport::FakeClock clock_{1'700'000'000};
  std::shared_ptr<db::AppDb> db_;
  capture::CaptureHandle handle_ = capture::CaptureHandle::create(clock_);
};

TEST_F(Snapshot, CountsAndNewestEventsFromTheBuffer) {
  push(key_down(22, true), microseconds(1000));
  push(pointer(CaptureEventKind::MouseMove, 5, 6), microseconds(1000));
  push(pointer(CaptureEventKind::MouseDown, 5, 6), microseconds(1000));
  push(pointer(CaptureEventKind::MouseUp, 5, 6), microseconds(1000));
  push(scroll(1), microseconds(1000));
  CaptureEvent up;
  up.kind = CaptureEventKind::KeyUp;
  push(up, microseconds(1000));
  push(pointer(CaptureEventKind::MouseMove, 7, 8), microseconds(1000));
  handle_.allowed->store(true);

  auto snap = snapshot(&handle_, 3);
  const auto& c = snap.buffer_counts;
  EXPECT_EQ(c.total, 7u);
  EXPECT_EQ(c.key_down + c.key_up + c.mouse_move + c.mouse_down + c.mouse_up + c.wheel, c.total);
  EXPECT_EQ(c.mouse_move, 2u);
  EXPECT_EQ(c.wheel, 1u);
  EXPECT_EQ(snap.capture.buffer_event_count, 7u);
  EXPECT_TRUE(snap.capture.listening);
  EXPECT_FALSE(snap.capture.listener_started);
  EXPECT_EQ(snap.capture.retain_seconds, 120u);
  ASSERT_EQ(snap.live_events.size(), 3u);
  EXPECT_EQ(snap.live_events[0].detail, "x 7, y 8");
  EXPECT_EQ(snap.live_events[1].kind, "Key up");
  EXPECT_EQ(snap.live_events[2].kind, "Scroll");
  EXPECT_EQ(snap.captured_at_local, "Nov 14, 2023 10:13:20 PM");

  EXPECT_TRUE(snapshot(&handle_, 0).live_events.empty());
}

TEST_F(Snapshot, EventLimitIsCappedAt500) {
  for (int i = 0; i < 600; ++i) {
    push(key_down(static_cast<uint32_t>(i)), microseconds(10));
  }
  for (std::optional<uint32_t> limit : {std::optional<uint32_t>(), std::optional<uint32_t>(9999)}) {
    auto snap = snapshot(&handle_, limit);
    EXPECT_EQ(snap.buffer_counts.total, 600u);
    ASSERT_EQ(snap.live_events.size(), 500u);
    EXPECT_EQ(snap.live_events.front().detail, "key_id 599");
  }
}

TEST_F(Snapshot, WithoutCaptureTheCapturePartIsZero) {
  push(key_down(1), microseconds(1));
  ASSERT_TRUE(repos::settings::set_setting(*db_, "accessibility_permission", "granted"));
  auto snap = snapshot(nullptr);
  EXPECT_EQ(snap.buffer_counts.total, 0u);
  EXPECT_TRUE(snap.live_events.empty());
  EXPECT_FALSE(snap.capture.listening);
  EXPECT_FALSE(snap.capture.listener_started);
  EXPECT_EQ(snap.capture.retain_seconds, 120u);
  EXPECT_TRUE(snap.capture.accessibility_granted);
  EXPECT_FALSE(snap.capture.tracking_paused);
}

TEST_F(Snapshot, OnlyExactSettingTextsCount) {
  struct Case {
    const char* paused;
    const char* permission;
    bool is_paused;
    bool granted;
  } cases[] = {{"true", "granted", true, true},
               {"TRUE", "Granted", false, false},
               {"true ", "denied", false, false},
               {"false", "never", false, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(repos::settings::set_setting(*db_, "tracking_paused", c.paused));
    ASSERT_TRUE(repos::settings::set_setting(*db_, "accessibility_permission", c.permission));
    auto snap = snapshot(&handle_);
    EXPECT_EQ(snap.capture.tracking_paused, c.is_paused) << c.paused;
    EXPECT_EQ(snap.capture.accessibility_granted, c.granted) << c.permission;
  }
}

TEST_F(Snapshot, StoredMinutesAsText) {
  {
    auto conn = db_->lock();
    testsupport::MinuteSpec active;
    active.minute = 1'699'999'920;
    active.values = {0.0421, std::nullopt, 0.41234, 2.5, 0.1, 0.75};
    testsupport::insert_feature_row(*conn, active);
    testsupport::MinuteSpec idle;
    idle.minute = 1'699'999'860;
    idle.active = 0;
    testsupport::insert_feature_row(*conn, idle);

    auto scored = testsupport::fuel_row(1'699'999'920, 48.26, 50);
    scored.confidence = 0.966;
    scored.composite_z_global = 0;
    testsupport::insert_composite_row(*conn, scored);
    auto low = testsupport::fuel_row(1'699'999'860, 99, 99);
    low.confidence = 0.004;
    low.composite_z_global = -1.2;
    testsupport::insert_composite_row(*conn, low);
  }
  auto snap = snapshot(&handle_);
  ASSERT_EQ(snap.feature_minutes.size(), 2u);
  const auto& m = snap.feature_minutes[0];
  EXPECT_EQ(m.minute_local, "Nov 14, 2023 10:12:00 PM");
  EXPECT_EQ(m.active, "Yes");
  EXPECT_EQ(m.correction_rate, "0.042");
  EXPECT_EQ(m.median_iki, kDash);
  EXPECT_EQ(m.typing_rhythm, "0.412");
  EXPECT_EQ(m.cursor_smoothness, "2.500");
  EXPECT_EQ(m.click_precision, "0.100");
  EXPECT_EQ(m.idle_ratio, "0.750");
  const auto& idle = snap.feature_minutes[1];
  EXPECT_EQ(idle.active, "No");
  for (const auto* v : {&idle.correction_rate, &idle.median_iki, &idle.typing_rhythm,
                        &idle.cursor_smoothness, &idle.click_precision, &idle.idle_ratio}) {
    EXPECT_EQ(*v, kDash);
  }

  ASSERT_EQ(snap.fuel_scores.size(), 2u);
  const auto& s = snap.fuel_scores[0];
  EXPECT_EQ(s.fuel_score, "1.5 / 3.0");
  EXPECT_EQ(s.fuel_raw, "48.3");
  EXPECT_EQ(s.fuel_smoothed, "50.0");
  EXPECT_EQ(s.confidence, "97%");
  EXPECT_EQ(s.vs_your_normal, "+0.00 vs normal");
  EXPECT_EQ(snap.fuel_scores[1].fuel_score, "0.0 / 3.0");
  EXPECT_EQ(snap.fuel_scores[1].confidence, "0%");
  EXPECT_EQ(snap.fuel_scores[1].vs_your_normal, "-1.20 vs normal");
}

TEST_F(Snapshot, RowLimits) {
  insert_minutes(510);
  struct Case {
    std::optional<uint32_t> limit;
    std::size_t rows;
  } cases[] = {{std::nullopt, 100}, {10'000, 500}, {7, 7}, {0, 0}};
  for (const auto& c : cases) {
    auto snap = snapshot(&handle_, std::nullopt, c.limit);
    EXPECT_EQ(snap.feature_minutes.size(), c.rows);
    EXPECT_EQ(snap.fuel_scores.size(), c.rows);
  }
}

// A text or a blob where a number belongs empties that cell only; the row's
// other cells and the other rows stay, and one warning names the first.
TEST_F(Snapshot, ACellOfTheWrongTypeShowsEmptyInItsRow) {
  insert_minutes(3);
  testsupport::LogCapture log("brimcast_lib::commands::data_inspector");
  {
    auto conn = db_->lock();
    testsupport::exec_sql(*conn,
                          "UPDATE composite SET confidence = 'high' WHERE minute_start_utc = "
                          "(SELECT MAX(minute_start_utc) FROM composite); "
                          "UPDATE composite SET fuel_raw = x'00' WHERE minute_start_utc = "
                          "(SELECT MIN(minute_start_utc) FROM composite); "
                          "UPDATE features SET active = 'yes', idle_ratio = 'lots' "
                          "WHERE minute_start_utc = (SELECT MAX(minute_start_utc) FROM features)");
  }
  auto snap = snapshot(&handle_);
  ASSERT_EQ(snap.feature_minutes.size(), 3u);
  const auto& damaged = snap.feature_minutes[0];
  EXPECT_EQ(damaged.active, "");
  EXPECT_EQ(damaged.idle_ratio, "");
  EXPECT_EQ(damaged.minute_local, "Nov 14, 2023 7:28:40 PM");
  EXPECT_EQ(damaged.correction_rate, "0.050");
  EXPECT_EQ(snap.feature_minutes[1].active, "Yes");
  EXPECT_EQ(snap.feature_minutes[1].idle_ratio, "0.250");

  ASSERT_EQ(snap.fuel_scores.size(), 3u);
  EXPECT_EQ(snap.fuel_scores[0].confidence, "");
  EXPECT_EQ(snap.fuel_scores[0].fuel_raw, "50.0");
  EXPECT_EQ(snap.fuel_scores[0].fuel_score, "1.5 / 3.0");
  EXPECT_FALSE(snap.fuel_scores[1].confidence.empty());
  EXPECT_EQ(snap.fuel_scores[2].fuel_raw, "");
  EXPECT_EQ(snap.fuel_scores[2].fuel_smoothed, "50.0");

  ASSERT_EQ(log.count("[warning]"), 1u) << log.text();
  EXPECT_EQ(log.count("4 stored cell(s) of the wrong type shown empty"), 1u) << log.text();
}

TEST_F(Snapshot, JsonKeysInOrder) {
  insert_minutes(1);
  push(key_down(1), microseconds(5));
  auto json = commands::data_inspector::to_json(snapshot(&handle_));
  auto keys = [](const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) {
      out.push_back(it.key());
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(json), (V{"capturedAtLocal", "capture", "bufferCounts", "liveEvents",
                           "featureMinutes", "fuelScores"}));
  EXPECT_EQ(keys(json["capture"]), (V{"listening", "listenerStarted", "bufferEventCount",
                                      "retainSeconds", "trackingPaused", "accessibilityGranted"}));
  EXPECT_EQ(keys(json["bufferCounts"]),
            (V{"total", "keyDown", "keyUp", "mouseMove", "mouseDown", "mouseUp", "wheel"}));
  EXPECT_EQ(keys(json["liveEvents"][0]), (V{"localTime", "secondsAgo", "kind", "detail"}));
  EXPECT_EQ(keys(json["featureMinutes"][0]),
            (V{"minuteLocal", "active", "correctionRate", "medianIki", "typingRhythm",
               "cursorSmoothness", "clickPrecision", "idleRatio"}));
  EXPECT_EQ(keys(json["fuelScores"][0]), (V{"minuteLocal", "fuelScore", "fuelRaw", "fuelSmoothed",
                                            "confidence", "vsYourNormal"}));
}

}  // namespace
