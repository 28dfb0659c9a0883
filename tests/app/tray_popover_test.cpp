// The real binary on the gtk back end under a private Xvfb with a real tray host
// (trayer), onboarded so the main window starts hidden: the pointer, moved and
// clicked with xdotool, opens the popover by hovering and by clicking, a close
// request of a window manager only closes it, the icon's tooltip stays out of its
// way, and the tray menu ends the process. Waits are generous: they bound only a
// failing run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The processes started by `parent` whose name (as the kernel keeps it, cut to 15
// characters) is `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    std::ifstream comm(entry.path() / "comm");
    std::string comm_name;
    std::getline(comm, comm_name);
    if (ppid == parent && comm_name == name)
      found.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  return found;
}

// The NUL-separated environment a process was started with.
std::vector<std::string> environment_of(pid_t pid) {
  std::ifstream in(fs::path("/proc") / std::to_string(pid) / "environ");
  std::vector<std::string> vars;
  for (std::string var; std::getline(in, var, '\0');)
    vars.push_back(var);
  return vars;
}

size_t threads_named(pid_t pid, const std::string& name) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& task :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string comm_name;
    std::getline(comm, comm_name);
    n += comm_name == name;
  }
  return n;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How many times `what` occurs in `text`.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// The onboarded app on a fresh Xvfb with trayer, its icon docked.
class TrayPopover : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::Xvfb::start();
    ASSERT_TRUE(server) << server.error();
    xvfb.emplace(std::move(*server));
    display = xvfb->display();
    {
      auto db = db::AppDb::open(dirs.data / config::app_config().identifier);
      ASSERT_TRUE(db) << db.error().to_string();
      for (auto [key, value] :
           {std::pair{"onboarding_complete", "true"}, std::pair{"launch_on_login", "true"},
            std::pair{"accessibility_permission", "granted"}}) {
        ASSERT_TRUE(repos::settings::set_setting(**db, key, value));
      }
    }
    host.emplace(display);
    ASSERT_TRUE(host->started());

    // The process ends normally here, so the leak checker looks at the caches that
    // GTK, fontconfig and WebKit keep for the process's lifetime; they are not ours.
    const fs::path suppressions = dirs.root.path() / "lsan.supp";
    std::ofstream(suppressions)
        << "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n"
           "leak:libwebkit2gtk-4.1.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n";
    log = dirs.root.path() / "stderr.log";
    app.emplace(std::vector<std::string>{"--backend=gtk"},
                std::vector<std::string>{"DISPLAY=" + display, "NO_AT_BRIDGE=1", "GDK_BACKEND=x11",
                                         "XDG_CACHE_HOME=" + (dirs.root.path() / "cache").string(),
                                         "LSAN_OPTIONS=suppressions=" + suppressions.string(),
                                         // What the pages ask and hear, for the checks below.
                                         "SPDLOG_LEVEL=shell=debug"},
                log);
    ASSERT_TRUE(app->started());
    // The host may still move or resize the icon right after docking it, and a
    // click aimed at where it was first seen then misses: wait until it stays put.
    ASSERT_TRUE(wait_for([&] {
      const auto before = testsupport::embedded_icon(display);
      std::this_thread::sleep_for(500ms);
      icon = testsupport::embedded_icon(display);
      return before && icon && before->window == icon->window && before->x == icon->x &&
             before->y == icon->y && before->width == icon->width && before->height == icon->height;
    })) << read_all(log);
    icon_x = std::to_string(icon->x + icon->width / 2);
    icon_y = std::to_string(icon->y + icon->height / 2);
  }

  std::vector<testsupport::ScreenRect> popovers() {
    return testsupport::toplevels_of_size(display, 408, 368);
  }
  std::vector<testsupport::ScreenRect> main_windows() {
    return testsupport::toplevels_of_size(display, 1280, 780);
  }
  // For each delivery of `event` to the page of window `label`, in order, how many
  // of the page's listeners heard it (from the shell's debug lines).
  std::vector<int> deliveries(const std::string& event, const std::string& label) {
    const std::string key = "event " + event + " reached window " + label + ": ";
    std::vector<int> counts;
    std::istringstream in(read_all(log));
    for (std::string line; std::getline(in, line);) {
      if (const auto at = line.find(key); at != std::string::npos)
        counts.push_back(std::atoi(line.c_str() + at + key.size()));
    }
    return counts;
  }
  void move_away() { ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", "20", "1000"})); }
  void hover_icon() { ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", icon_x, icon_y})); }
  void click_icon(const char* button = "1") {
    ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", icon_x, icon_y, "click", button}));
  }
  // Picks the tray menu item `up` entries from its end (1: "Quit Brimcast").
  void choose_from_menu(int up) {
    click_icon("3");
    ASSERT_TRUE(wait_for([&] { return testsupport::menu_shown(display); }));
    std::this_thread::sleep_for(300ms);  // the menu takes the keyboard right after it maps
    std::vector<std::string> keys{"key"};
    keys.insert(keys.end(), static_cast<size_t>(up), "Up");
    keys.push_back("Return");
    ASSERT_TRUE(testsupport::xdotool(display, keys));
  }
  void quit_from_menu() {
    choose_from_menu(1);
    ASSERT_TRUE(app->wait_exit(30s)) << read_all(log);
    EXPECT_TRUE(WIFEXITED(app->exit_status()));
    EXPECT_EQ(WEXITSTATUS(app->exit_status()), 0) << read_all(log);
  }

  // In this order, so the app goes first, then the host, then the server.
  testsupport::IsolatedUserDirs dirs;
  std::optional<testsupport::Xvfb> xvfb;
  std::optional<testsupport::TrayHost> host;
  std::string display;
  fs::path log;
  std::optional<apptest::RunningApp> app;
  std::optional<testsupport::ScreenRect> icon;
  std::string icon_x, icon_y;
};

TEST_F(TrayPopover, HoverClickAndQuitOnTheRealDesktop) {
  EXPECT_TRUE(fs::exists(dirs.config / "autostart" / "com.brimcast.desktop.desktop"))
      << "start-up brought the login item in line";

  // A first click makes the popover and loads its page; a second one closes it.
  // The timing checks below then do not wait behind the page's first load.
  click_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  std::this_thread::sleep_for(5s);
  ASSERT_TRUE(testsupport::xdotool(display, {"click", "1"}));
  ASSERT_TRUE(wait_for([&] { return popovers().empty(); })) << "a second click closes it";
  move_away();

  // Hovering maps the popover under the icon without taking the focus.
  hover_icon();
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
  click_icon();
  ASSERT_TRUE(wait_for([&] {
    auto p = popovers();
    return p.size() == 1 && testsupport::focus_within(display, p.front().window);
  })) << "pinned and focused";
  move_away();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(popovers().size(), 1u) << "a pinned popover stays";

  // The tray menu's last item quits with exit code 0.
  quit_from_menu();
}

// Alt+F4 on the pinned popover: the window manager asks to close it, and it
// closes as every other way closes it — the window is kept, the pin is gone.
TEST_F(TrayPopover, AWindowManagerCloseKeepsTheWindowAndDropsThePin) {
  click_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  const unsigned long window = popovers().front().window;
  ASSERT_TRUE(testsupport::request_close(display, window));
  ASSERT_TRUE(wait_for([&] { return popovers().empty(); })) << read_all(log);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(testsupport::window_exists(display, window)) << "kept, hidden";
  move_away();

  // Not pinned any more: hovering opens the same window and leaving hides it.
  hover_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  EXPECT_EQ(popovers().front().window, window);
  move_away();
  EXPECT_TRUE(wait_for([&] { return popovers().empty(); }, 3s)) << "still pinned";

  // And a click on a hover-opened popover pins it instead of closing it.
  hover_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  click_icon();
  move_away();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(popovers().size(), 1u) << "the click closed it";
  quit_from_menu();
}

// The tooltip would cover the popover's last row; its text stays as it is.
TEST_F(TrayPopover, TheTooltipNeverCoversTheOpenPopover) {
  // Whether a tooltip shows within `limit` while the pointer rests on the icon
  // with a little motion now and then, which starts the tooltip's timer again.
  auto tooltip_while_resting = [&](std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (int step = 0; Clock::now() < deadline; ++step) {
      if (step % 10 == 0) {
        EXPECT_TRUE(testsupport::xdotool(
            display,
            {"mousemove", std::to_string(icon->x + icon->width / 2 + step / 10 % 2), icon_y}));
      }
      if (testsupport::tooltip_shown(display))
        return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  hover_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  EXPECT_FALSE(tooltip_while_resting(4s)) << "a tooltip over the open popover";
  move_away();
  ASSERT_TRUE(wait_for([&] { return popovers().empty(); }, 3s));

  // With hovering turned off no popover opens, and the tooltip does show.
  {
    auto db = db::AppDb::open(dirs.data / config::app_config().identifier);
    ASSERT_TRUE(db) << db.error().to_string();
    ASSERT_TRUE(repos::settings::set_setting(**db, "tray.show_on_hover", "false"));
  }
  hover_icon();
  EXPECT_TRUE(tooltip_while_resting(10s)) << "no tooltip at all";
  EXPECT_TRUE(popovers().empty());
  move_away();
  quit_from_menu();
}

// What a hidden app costs is what its processes do while nothing happens: the two
// windows' pages share one web process (one script heap and one set of its timers)
// whose collector marks on one thread, and no thread of the app wakes every few
// seconds to poll the system's memory.
TEST_F(TrayPopover, OneWebProcessWithOneMarkerAndNothingPollsTheSystemMemory) {
  click_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  std::this_thread::sleep_for(5s);  // the popover's page has loaded
  const auto web = children_named(app->pid(), "WebKitWebProces");
  ASSERT_EQ(web.size(), 1u);
  EXPECT_EQ(children_named(app->pid(), "WebKitNetworkPr").size(), 1u);
  EXPECT_EQ(threads_named(app->pid(), "PressureMonitor"), 0u);
  // One garbage-collection marker: no pool of helper threads waking beside it.
  const auto env = environment_of(web.front());
  EXPECT_TRUE(std::find(env.begin(), env.end(), "JSC_numberOfGCMarkers=1") != env.end())
      << "the web process runs without JSC_numberOfGCMarkers=1";
  ASSERT_TRUE(testsupport::xdotool(display, {"click", "1"}));
  ASSERT_TRUE(wait_for([&] { return popovers().empty(); }));
  move_away();

  // The popover's page still talks through the bridge of its own window: opened by
  // hovering, it stays open while the pointer is over it, as the page reports. That
  // report races the hide that leaving the icon started; a machine too busy to
  // report in time hides the popover first, and the pointer goes round again.
  const std::string report = "command tray_popover_mouse_entered from window tray-popover";
  bool reported_in_time = false;
  for (int round = 0; round < 5 && !reported_in_time; ++round) {
    move_away();
    ASSERT_TRUE(wait_for([&] { return popovers().empty(); }));
    hover_icon();
    ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
    const auto popover = popovers().front();
    const size_t reports = count_of(read_all(log), report);
    ASSERT_TRUE(testsupport::xdotool(
        display, {"mousemove", std::to_string(popover.x + 200), std::to_string(popover.y + 100)}));
    ASSERT_TRUE(wait_for([&] { return count_of(read_all(log), report) > reports; }))
        << "the page never reported the pointer\n"
        << read_all(log);
    // Once the report is in, no hide is pending: a popover shown now stays.
    reported_in_time = popovers().size() == 1;
  }
  ASSERT_TRUE(reported_in_time) << "the hide came before the page's report every time";
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(popovers().size(), 1u) << "hidden with the pointer over its page";
  move_away();
  EXPECT_TRUE(wait_for([&] { return popovers().empty(); }, 5s)) << "not hidden after leaving";
  quit_from_menu();
}

// The two windows' pages share one web process, and an event sent to every window
// still reaches each of them: closing the main window hides it and tells every
// window so, and the hidden main window's page and the popover's each hear it.
TEST_F(TrayPopover, AnEventToEveryWindowReachesTheHiddenMainPageAndThePopoverPage) {
  // The popover window and its page are made at its first show.
  click_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  ASSERT_TRUE(testsupport::xdotool(display, {"click", "1"}));
  ASSERT_TRUE(wait_for([&] { return popovers().empty(); }));
  move_away();

  const std::string hidden = "app://main-window-hidden";
  // A page listens once its boot is done; one still booting hears nothing yet, and
  // the main window is opened and closed again.
  bool both_heard = false;
  for (int round = 0; round < 5 && !both_heard; ++round) {
    const size_t to_main = deliveries(hidden, "main").size();
    const size_t to_popover = deliveries(hidden, "tray-popover").size();
    choose_from_menu(3);  // "Open dashboard"
    ASSERT_TRUE(wait_for([&] { return main_windows().size() == 1; })) << read_all(log);
    ASSERT_TRUE(testsupport::request_close(display, main_windows().front().window));
    ASSERT_TRUE(wait_for([&] { return main_windows().empty(); })) << "closing hides it";
    ASSERT_TRUE(wait_for([&] {
      return deliveries(hidden, "main").size() > to_main &&
             deliveries(hidden, "tray-popover").size() > to_popover;
    })) << "not sent to both windows\n"
        << read_all(log);
    both_heard =
        deliveries(hidden, "main").back() == 1 && deliveries(hidden, "tray-popover").back() == 1;
  }
  EXPECT_TRUE(both_heard) << read_all(log);
  quit_from_menu();
}

}  // namespace
