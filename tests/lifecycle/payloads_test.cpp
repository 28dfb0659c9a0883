#include "lifecycle/payloads.h"

#include <gtest/gtest.h>

namespace {

using lifecycle::TrayState;

TEST(TrayState, FirstMatchingRuleWins) {
  struct Case {
    bool paused;
    const char* a11y;
    const char* sync;
    TrayState want;
    bool saving_paused = false;
  };
  const Case cases[] = {
      {true, "denied", "failing", TrayState::kPaused},
      {true, "granted", "ok", TrayState::kPaused},
      {true, "granted", "ok", TrayState::kPaused, true},
      {false, "granted", "ok", TrayState::kStorage, true},
      {false, "never", "failing", TrayState::kStorage, true},
      {false, "never", "failing", TrayState::kPermission},
      {false, "denied", "ok", TrayState::kPermission},
      {false, "Granted", "ok", TrayState::kPermission},
      {false, "", "ok", TrayState::kPermission},
      {false, "granted", "failing", TrayState::kSync},
      {false, "granted", "Failing", TrayState::kActive},
      {false, "granted", "never", TrayState::kActive},
      {false, "granted", "ok", TrayState::kActive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lifecycle::tray_state_for(c.paused, c.a11y, c.sync, c.saving_paused), c.want)
        << c.paused << " " << c.a11y << " " << c.sync << " " << c.saving_paused;
  }
  EXPECT_EQ(lifecycle::to_text(TrayState::kStorage), "storage");
}

TEST(Payloads, BooleansAreTrueOnlyForExactTrue) {
  EXPECT_TRUE(lifecycle::setting_is_true("true"));
  for (const char* s : {"True", "TRUE", "1", "", " true", "yes"}) {
    EXPECT_FALSE(lifecycle::setting_is_true(s)) << s;
  }
}

TEST(Payloads, LifecycleRecordKeysInOrder) {
  lifecycle::LifecycleUpdatedPayload p;
  p.onboarding_complete = true;
  p.launch_on_login = false;
  p.tracking_paused = true;
  p.accessibility_permission = "denied";
  p.sync_status = "failing";
  p.tray_state = TrayState::kPaused;
  EXPECT_EQ(lifecycle::to_json(p).dump(),
            R"({"onboardingComplete":true,"launchOnLogin":false,"trackingPaused":true,)"
            R"("accessibilityPermission":"denied","syncStatus":"failing","trayState":"paused"})");
}

TEST(Payloads, EventRecordsAndSurfaces) {
  EXPECT_EQ(lifecycle::startup_mode_json(lifecycle::StartupMode::kOnboarding).dump(),
            R"({"mode":"onboarding"})");
  EXPECT_EQ(lifecycle::startup_mode_json(lifecycle::StartupMode::kSilent).dump(),
            R"({"mode":"silent"})");
  EXPECT_EQ(lifecycle::navigate_json("raw-log").dump(), R"({"route":"raw-log"})");
  using lifecycle::surface_for_route;
  using lifecycle::WindowSurface;
  EXPECT_EQ(surface_for_route(std::string("settings")), WindowSurface::kSettings);
  EXPECT_EQ(surface_for_route(std::string("dashboard")), WindowSurface::kDashboard);
  EXPECT_EQ(surface_for_route(std::string("Settings")), WindowSurface::kUnknown);
  EXPECT_EQ(surface_for_route(std::string("raw-log")), WindowSurface::kUnknown);
  EXPECT_EQ(surface_for_route(std::nullopt), WindowSurface::kUnknown);
  EXPECT_EQ(lifecycle::main_window_shown_json(WindowSurface::kUnknown).dump(),
            R"({"surface":"unknown"})");
}

}  // namespace
