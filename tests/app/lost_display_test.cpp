// The real binary on the loopback back end with DISPLAY set, listening to an X
// server that restarts under it (same display number): while the display is gone
// access reads as missing and the process lives on; when it is back, capture
// resumes on its own — no button pressed — and typing makes active minutes again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/desktop_app.h"
#include "app/running_app.h"
#include "support/app_env.h"
#include "support/file_text.h"
#include "support/xvfb.h"
// Xlib's macros (Success, Status, None) clash with gtest and cpp-httplib: it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::count_of;
using testsupport::read_all;

constexpr const char* kListenerStarted =
    "[onboarding] permissions.listener_watch: the display offers RECORD: listener started";

// Types `n` letters on `display` through its own connection, closed again at once
// (a connection open when the server dies would end this test program).
bool type_keys(const std::string& display, int n) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr)
    return false;
  for (int i = 0; i < n; ++i) {
    XTestFakeKeyEvent(d, 38, True, 0);
    XTestFakeKeyEvent(d, 38, False, 0);
  }
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

TEST(LostDisplay, CaptureResumesWhenTheXServerRestarts) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  testsupport::IsolatedUserDirs dirs;
  apptest::seed_onboarded(dirs);
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=loopback"},
                          {"DISPLAY=" + xvfb->display(), "BRIMCAST_TEST_TICK_MS=500"}, log);
  ASSERT_TRUE(app.started());
  const auto at = apptest::parse_start_line(app.read_line(60s));
  ASSERT_TRUE(at) << read_all(log);
  auto value_of = [&](const std::string& cmd, json args = json::object()) {
    const json r = apptest::invoke_loopback(*at, cmd, std::move(args));
    EXPECT_EQ(r.value("ok", false), true) << cmd << ": " << r.dump();
    return r.value("value", json());
  };
  auto capture_state = [&] {
    return value_of("get_data_inspector_snapshot",
                    {{"limitEvents", nullptr}, {"limitRows", nullptr}})["capture"];
  };
  auto lifecycle = [&] { return value_of("get_lifecycle_state"); };
  // The newest active minute stored after `after`, or 0.
  auto active_minute_after = [&](int64_t after) {
    int64_t found = 0;
    for (const json& row : value_of("get_feature_log", {{"limit", 500}})) {
      const int64_t minute = row.value("minuteStartUtc", int64_t{0});
      if (row.value("active", false) && minute > after && minute > found)
        found = minute;
    }
    return found;
  };

  // As the page does when it boots.
  EXPECT_EQ(value_of("refresh_permissions"), (json{{"accessibilityPermission", "granted"}}));
  ASSERT_TRUE(apptest::wait_for([&] { return capture_state()["listenerStarted"] == true; }))
      << read_all(log);
  ASSERT_TRUE(apptest::wait_for([&] {
    type_keys(xvfb->display(), 5);
    return capture_state()["bufferEventCount"].get<int64_t>() > 0;
  })) << "typing never reached the buffer";
  int64_t last_before = 0;
  for (const json& row : value_of("get_feature_log", {{"limit", 500}}))
    last_before = std::max(last_before, row.value("minuteStartUtc", int64_t{0}));

  // The display goes away: the listener's end is seen, access reads as missing. (On
  // a loaded machine the first listener may already have ended and been started
  // again by the tick: only the end from here on counts.)
  const int exits_before = count_of(read_all(log), "tapline listen exited");
  xvfb->stop();
  ASSERT_TRUE(apptest::wait_for([&] {
    return count_of(read_all(log), "tapline listen exited") > exits_before;
  })) << read_all(log);
  const std::string after_stop = read_all(log);
  EXPECT_EQ(after_stop.compare(after_stop.rfind("tapline listen exited"), 42,
                               "tapline listen exited: MissingDisplayError"),
            0)
      << after_stop;
  ASSERT_TRUE(apptest::wait_for([&] { return lifecycle()["trayState"] == "permission"; }));
  EXPECT_EQ(lifecycle()["accessibilityPermission"], "denied");
  const json gone = capture_state();
  EXPECT_EQ(gone["listening"], false);
  EXPECT_EQ(gone["listenerStarted"], false);
  EXPECT_EQ(count_of(read_all(log), "tapline listen exited") - exits_before, 1) << read_all(log);

  // It comes back on the same display number: capture resumes by itself, with no
  // command from the page.
  const int started_before = count_of(read_all(log), kListenerStarted);
  const int exits_before_restart = count_of(read_all(log), "tapline listen exited");
  ASSERT_TRUE(xvfb->restart());
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(apptest::wait_for([&] {
    return lifecycle()["trayState"] == "active" && capture_state()["listenerStarted"] == true;
  })) << read_all(log);
  EXPECT_EQ(lifecycle()["accessibilityPermission"], "granted");
  // Started once; once more at a later tick only where a freshly started, loaded
  // server refused the first listener's connection.
  const std::string resumed_log = read_all(log);
  const int starts = count_of(resumed_log, kListenerStarted) - started_before;
  EXPECT_GE(starts, 1) << resumed_log;
  EXPECT_LE(starts, count_of(resumed_log, "tapline listen exited") - exits_before_restart + 1)
      << resumed_log;
  // Typing makes an active minute again (the first minute with no row yet).
  int64_t resumed = 0;
  ASSERT_TRUE(apptest::wait_for(
      [&] {
        type_keys(xvfb->display(), 40);
        resumed = active_minute_after(last_before);
        return resumed != 0;
      },
      150s))
      << read_all(log);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
  ::testing::Test::RecordProperty("seconds_to_first_active_minute", std::to_string(seconds));
  std::printf("display back -> first active minute: %.1f s (500 ms tick)\n", seconds);

  EXPECT_FALSE(app.wait_exit(0ms)) << "the process ended with its display";
  (void)apptest::invoke_loopback(*at, "quit_brimcast");
  ASSERT_TRUE(app.wait_exit(60s));
  EXPECT_TRUE(WIFEXITED(app.exit_status()) && WEXITSTATUS(app.exit_status()) == 0)
      << app.exit_status();
}

}  // namespace
