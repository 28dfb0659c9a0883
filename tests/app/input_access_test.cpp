// The real binary in a Wayland session whose X server (Xwayland, here an Xvfb)
// offers RECORD: input access reads as missing wherever the app shows it — the
// permission flow, the lifecycle record behind the tray and the dashboard banner,
// and the data inspector — and the log says why, once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "repos/settings.h"
#include "support/app_env.h"
#include "support/file_text.h"
#include "support/stand_in_compositor.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::count_of;
using testsupport::read_all;

TEST(InputAccess, AWaylandSessionShowsAccessAsMissing) {
  ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));
  testsupport::IsolatedUserDirs dirs;
  dirs.env.unset("XDG_SESSION_TYPE");
  auto xwayland = testsupport::Xvfb::start();
  ASSERT_TRUE(xwayland) << xwayland.error();
  testsupport::StandInCompositor compositor(dirs.runtime / "wayland-0");
  ASSERT_TRUE(compositor.listening());
  {
    // Onboarded, and granted the last time, in an X11 session.
    auto db = db::AppDb::open(dirs.data / config::app_config().identifier);
    ASSERT_TRUE(db) << db.error().to_string();
    for (auto [key, value] : {std::pair{"onboarding_complete", "true"},
                              std::pair{"accessibility_permission", "granted"}})
      ASSERT_TRUE(repos::settings::set_setting(**db, key, value));
  }

  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=loopback"},
                          {"DISPLAY=" + xwayland->display(), "WAYLAND_DISPLAY=wayland-0"}, log);
  ASSERT_TRUE(app.started());
  const std::string line = app.read_line(std::chrono::seconds(60));
  const auto at = apptest::parse_start_line(line);
  ASSERT_TRUE(at) << "start line: " << line << "\n" << read_all(log);
  auto value_of = [&](const std::string& cmd, json args = json::object()) {
    const json r = apptest::invoke_loopback(*at, cmd, std::move(args));
    EXPECT_EQ(r.value("ok", false), true) << cmd << ": " << r.dump();
    return r.value("value", json());
  };

  EXPECT_EQ(value_of("refresh_permissions"), (json{{"accessibilityPermission", "denied"}}));
  EXPECT_EQ(value_of("check_accessibility_permission"), json(false));
  const json lifecycle = value_of("get_lifecycle_state");
  EXPECT_EQ(lifecycle["accessibilityPermission"], "denied");
  EXPECT_EQ(lifecycle["trayState"], "permission");
  const json snapshot =
      value_of("get_data_inspector_snapshot", {{"limitEvents", nullptr}, {"limitRows", nullptr}});
  EXPECT_EQ(snapshot["capture"]["accessibilityGranted"], false);
  EXPECT_EQ(snapshot["capture"]["listening"], false);

  (void)apptest::invoke_loopback(*at, "quit_brimcast");
  ASSERT_TRUE(app.wait_exit(std::chrono::seconds(30)));
  EXPECT_EQ(count_of(read_all(log),
                     "input access: this is a Wayland session; X11 RECORD sees "
                     "only X clients' input"),
            1)
      << read_all(log);
}

}  // namespace
