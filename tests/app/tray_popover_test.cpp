// The real binary on the gtk back end under a private Xvfb with a real tray host
// (trayer), onboarded so the main window starts hidden: the pointer, moved and
// clicked with xdotool, opens the popover by hovering and by clicking, and the
// tray menu ends the process. Waits are generous: they bound only a failing run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "repos/settings.h"
#include "support/app_env.h"
#include "support/tray_host.h"
#include "support/window_identity.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TrayPopover, HoverClickAndQuitOnTheRealDesktop) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  const std::string display = xvfb->display();
  testsupport::IsolatedUserDirs dirs;
  {
    auto db = db::AppDb::open(dirs.data / config::app_config().identifier);
    ASSERT_TRUE(db) << db.error().to_string();
    for (auto [key, value] :
         {std::pair{"onboarding_complete", "true"}, std::pair{"launch_on_login", "true"},
          std::pair{"accessibility_permission", "granted"}}) {
      ASSERT_TRUE(repos::settings::set_setting(**db, key, value));
    }
  }
  testsupport::TrayHost host(display);
  ASSERT_TRUE(host.started());

  // The process ends normally here, so the leak checker looks at the caches that
  // GTK, fontconfig and WebKit keep for the process's lifetime; they are not ours.
  const fs::path suppressions = dirs.root.path() / "lsan.supp";
  std::ofstream(suppressions) << "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n"
                                 "leak:libwebkit2gtk-4.1.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n";
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=gtk"},
                          {"DISPLAY=" + display, "NO_AT_BRIDGE=1", "GDK_BACKEND=x11",
                           "XDG_CACHE_HOME=" + (dirs.root.path() / "cache").string(),
                           "LSAN_OPTIONS=suppressions=" + suppressions.string()},
                          log);
  ASSERT_TRUE(app.started());
  std::optional<testsupport::ScreenRect> icon;
  ASSERT_TRUE(wait_for([&] { return (icon = testsupport::embedded_icon(display)).has_value(); }))
      << read_all(log);
  EXPECT_TRUE(fs::exists(dirs.config / "autostart" / "com.brimcast.desktop.desktop"))
      << "start-up brought the login item in line";

  auto popovers = [&] { return testsupport::toplevels_of_size(display, 408, 368); };
  const std::string icon_x = std::to_string(icon->x + icon->width / 2);
  const std::string icon_y = std::to_string(icon->y + icon->height / 2);
  auto move_away = [&] { ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", "20", "1000"})); };

  // A first click makes the popover and loads its page; a second one closes it.
  // The timing checks below then do not wait behind the page's first load.
  ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", icon_x, icon_y, "click", "1"}));
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  std::this_thread::sleep_for(5s);
  ASSERT_TRUE(testsupport::xdotool(display, {"click", "1"}));
  ASSERT_TRUE(wait_for([&] { return popovers().empty(); })) << "a second click closes it";
  move_away();

  // Hovering maps the popover under the icon without taking the focus.
  ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", icon_x, icon_y}));
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  const auto popover = popovers().front();
  EXPECT_EQ(popover.y, icon->y + icon->height + 8);
  EXPECT_LE(popover.x + popover.width, 1280) << "kept inside the monitor";
  EXPECT_FALSE(testsupport::focus_within(display, popover.window));
  EXPECT_EQ(
      testsupport::window_identity(display, popover.window),
      (testsupport::WindowIdentity{
          "Brimcast", "Brimcast", "brimcast", "Brimcast", {{32, 32}, {128, 128}, {256, 256}}}));

  // Leaving: still there shortly after, gone well before 3 s.
  const auto left = Clock::now();
  move_away();
  std::this_thread::sleep_until(left + 600ms);
  const bool shown_at_600 = popovers().size() == 1;
  if (Clock::now() < left + 850ms) {  // a busy machine may have slept too long to tell
    EXPECT_TRUE(shown_at_600) << "hidden before its delay";
  }
  EXPECT_TRUE(wait_for([&] { return popovers().empty(); }, 3s)) << "not hidden by 3 s";

  // A click pins it with the focus, and leaving no longer hides it.
  ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", icon_x, icon_y, "click", "1"}));
  ASSERT_TRUE(wait_for([&] {
    auto p = popovers();
    return p.size() == 1 && testsupport::focus_within(display, p.front().window);
  })) << "pinned and focused";
  move_away();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(popovers().size(), 1u) << "a pinned popover stays";

  // The tray menu's last item quits with exit code 0.
  ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", icon_x, icon_y, "click", "3"}));
  ASSERT_TRUE(wait_for([&] { return testsupport::menu_shown(display); }));
  std::this_thread::sleep_for(300ms);  // the menu takes the keyboard right after it maps
  ASSERT_TRUE(testsupport::xdotool(display, {"key", "Up", "Return"}));
  ASSERT_TRUE(app.wait_exit(30s)) << read_all(log);
  EXPECT_TRUE(WIFEXITED(app.exit_status()));
  EXPECT_EQ(WEXITSTATUS(app.exit_status()), 0) << read_all(log);
}

}  // namespace
