// The real binary on the gtk back end under a private Xvfb with a real tray host
// (trayer), onboarded so the main window starts hidden: the pointer, moved and
// clicked with xdotool, opens the popover by hovering and by clicking, a close
// request of a window manager only closes it, the icon's tooltip stays out of its
// way, the tray menu ends the process, and the Settings it opens asks its
// questions in Brimcast's own dialogs and saves the whole address typed before a
// click on Save or Enter. Waits are generous: they bound only a failing run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop_app.h"
#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "repos/settings.h"
#include "shell/window.h"
#include "support/app_env.h"
#include "support/dialog_probe.h"
#include "support/file_text.h"
#include "support/http_server.h"
#include "support/screen.h"
#include "support/tray_host.h"
#include "support/window_identity.h"
#include "support/window_manager.h"
#include "support/work_area.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using testsupport::count_of;
using testsupport::read_all;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using apptest::read_all;
using apptest::wait_for;

// Where the popover page draws its "Open dashboard" row, from the popover's corner.
constexpr struct {
  int x;
  int y;
} kOpenDashboard{100, 205};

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

// The widest run of pixels of `colour` (0xAARRGGBB) in any row of `p`.
struct FillRun {
  int y = 0;
  int x0 = 0;
  int x1 = 0;  // one past its end
};
FillRun widest_run(const testsupport::WindowPixels& p, std::uint32_t colour) {
  FillRun best;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width;) {
      int end = x;
      while (end < p.width && p.argb[static_cast<size_t>(y * p.width + end)] == colour)
        ++end;
      if (end - x > best.x1 - best.x0)
        best = FillRun{y, x, end};
      x = end + 1;
    }
  }
  return best;
}

// The onboarded app on a fresh Xvfb with trayer, its icon docked.
class TrayPopover : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testsupport::Xvfb::start(server_args());
    ASSERT_TRUE(server) << server.error();
    xvfb.emplace(std::move(*server));
    display = xvfb->display();
    prepare_display();
    apptest::seed_settings(dirs, {{"onboarding_complete", "true"},
                                  {"launch_on_login", "true"},
                                  {"accessibility_permission", "granted"}});
    if (with_window_manager()) {
      window_manager.emplace(display);
      ASSERT_TRUE(window_manager->started());
    }
    host.emplace(display);
    ASSERT_TRUE(host->started());

    log = dirs.root.path() / "stderr.log";
    std::vector<std::string> env = apptest::gtk_app_env(display, dirs);
    // What the pages ask and hear, for the checks below.
    env.push_back("SPDLOG_LEVEL=shell=debug");
    for (const auto& var : app_env())
      env.push_back(var);
    app.emplace(std::vector<std::string>{"--backend=gtk"}, env, log);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(wait_for_icon()) << read_all(log);
  }

  // The host may still move or resize the icon right after docking it, and a
  // click aimed at where it was first seen then misses: waits until it stays put
  // (where `placed` wants it), and aims there.
  bool wait_for_icon(const std::function<bool(const testsupport::ScreenRect&)>& placed =
                         [](const testsupport::ScreenRect&) { return true; }) {
    const bool settled = wait_for([&] {
      const auto before = testsupport::embedded_icon(display);
      std::this_thread::sleep_for(500ms);
      icon = testsupport::embedded_icon(display);
      return before && icon && before->window == icon->window && before->x == icon->x &&
             before->y == icon->y && before->width == icon->width &&
             before->height == icon->height && placed(*icon);
    });
    if (settled) {
      icon_x = std::to_string(icon->x + icon->width / 2);
      icon_y = std::to_string(icon->y + icon->height / 2);
    }
    return settled;
  }

  // Openbox frames, minimises and restores the windows, as a desktop does.
  virtual bool with_window_manager() const { return false; }
  // The X server's arguments beside the usual ones (a screen of another size).
  virtual std::vector<std::string> server_args() const { return {}; }
  // Sets the display up before anything runs on it (resources, a work area).
  virtual void prepare_display() {}
  // The app's environment beside the usual one.
  virtual std::vector<std::string> app_env() const { return {}; }

  std::vector<testsupport::ScreenRect> popovers() {
    return testsupport::toplevels_of_size(display, popover_size.width, popover_size.height);
  }
  // The main window of an onboarded install, on screen.
  std::vector<testsupport::ScreenRect> main_windows() {
    return testsupport::toplevels_of_size(display, main_size.width, main_size.height);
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
  // Starts the binary again, which hands over to the running app and ends.
  void second_launch() {
    apptest::RunningApp second({"--backend=gtk"}, apptest::gtk_app_env(display, dirs),
                               dirs.root.path() / "second.log");
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.wait_exit(30s));
  }
  void move_away() { ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", "20", "1000"})); }
  void hover_icon() { ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", icon_x, icon_y})); }
  void click_icon(const char* button = "1") {
    ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", icon_x, icon_y, "click", button}));
  }
  // The open popover's page has loaded and answers: the pointer moving over it is
  // reported by the page (a page still loading hears no pointer, so it moves on
  // until one is heard). The pointer goes back to the icon afterwards.
  void wait_for_popover_page() {
    const std::string report = "command tray_popover_mouse_entered from window tray-popover";
    const int before = count_of(read_all(log), report);
    const auto open = popovers();
    ASSERT_EQ(open.size(), 1u);
    int step = 0;
    ASSERT_TRUE(wait_for([&] {
      EXPECT_TRUE(testsupport::xdotool(
          display, {"mousemove", std::to_string(open.front().x + 200 + step++ % 2),
                    std::to_string(open.front().y + 100)}));
      return count_of(read_all(log), report) > before;
    })) << read_all(log);
    hover_icon();
  }
  // A click pins the popover, with the focus.
  void pin_popover() {
    click_icon();
    ASSERT_TRUE(wait_for([&] {
      auto p = popovers();
      return p.size() == 1 && testsupport::focus_within(display, p.front().window);
    })) << "pinned and focused"
        << read_all(log);
  }
  // Picks the tray menu item `up` entries from its end (1: "Quit Brimcast").
  void choose_from_menu(int up) {
    click_icon("3");
    ASSERT_TRUE(wait_for([&] { return testsupport::menu_shown(display); }));
    // The menu takes the keyboard once it has mapped: keys sent before are lost.
    ASSERT_TRUE(wait_for([&] { return testsupport::keyboard_grabbed(display); }));
    std::vector<std::string> keys{"key"};
    keys.insert(keys.end(), static_cast<size_t>(up), "Up");
    keys.push_back("Return");
    ASSERT_TRUE(testsupport::xdotool(display, keys));
  }
  // Without a window manager the shown main window covers the panel: it is closed
  // (hidden, as the icon is docked) to reach the icon again.
  void close_main_window() {
    ASSERT_EQ(main_windows().size(), 1u);
    ASSERT_TRUE(testsupport::request_close(display, main_windows().front().window));
    ASSERT_TRUE(wait_for([&] { return main_windows().empty(); })) << read_all(log);
  }
  // Points the app at `server` as its cloud API.
  void use_cloud_api(const testsupport::LoopbackServer& server) {
    auto db = db::AppDb::open(dirs.data / config::app_config().identifier);
    ASSERT_TRUE(db) << db.error().to_string();
    ASSERT_TRUE(repos::settings::set_setting(**db, "sync.api_base_url", server.url()));
  }
  // Opens Settings from the tray menu, its main window the one on screen.
  //
  // The settings screen, and only it, asks for the app's version as it mounts:
  // once the main window has asked once more, it is there. A page still booting
  // misses the route of the menu; then the menu is asked again, with the main
  // window out of the way of the icon.
  void show_settings() {
    constexpr const char* kVersionAsked = "command plugin:app|version from window main";
    const int asked_before = count_of(read_all(log), kVersionAsked);
    auto settings_shown = [&] { return count_of(read_all(log), kVersionAsked) > asked_before; };
    for (int attempt = 0; attempt < 4 && !settings_shown(); ++attempt) {
      for (const auto& shown : main_windows())
        testsupport::request_close(display, shown.window);
      ASSERT_TRUE(wait_for([&] { return main_windows().empty(); }));
      choose_from_menu(2);  // "Settings"
      wait_for(settings_shown, 15s);
    }
    ASSERT_TRUE(settings_shown()) << read_all(log);
    ASSERT_TRUE(wait_for([&] { return main_windows().size() == 1; })) << read_all(log);
  }
  void quit_from_menu() {
    choose_from_menu(1);
    ASSERT_TRUE(app->wait_exit(30s)) << read_all(log);
    EXPECT_TRUE(WIFEXITED(app->exit_status()));
    EXPECT_EQ(WEXITSTATUS(app->exit_status()), 0) << read_all(log);
  }

  // In this order, so the app goes first, then the host and the window manager,
  // then the server.
  testsupport::IsolatedUserDirs dirs;
  std::optional<testsupport::Xvfb> xvfb;
  std::optional<testsupport::WindowManager> window_manager;
  std::optional<testsupport::TrayHost> host;
  std::string display;
  fs::path log;
  std::optional<apptest::RunningApp> app;
  std::optional<testsupport::ScreenRect> icon;
  std::string icon_x, icon_y;
  // The windows' sizes on this screen, at this text scale.
  shell::Size popover_size{408, 368};
  shell::Size main_size{1280, 780};
};

TEST_F(TrayPopover, HoverClickAndQuitOnTheRealDesktop) {
  EXPECT_TRUE(fs::exists(dirs.config / "autostart" / "com.brimcast.desktop.desktop"))
      << "start-up brought the login item in line";

  // A first click makes the popover and loads its page; a second one closes it.
  // The timing checks below then do not wait behind the page's first load.
  pin_popover();
  ASSERT_NO_FATAL_FAILURE(wait_for_popover_page());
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
  pin_popover();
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

// The tooltip would cover the popover's last row, or the menu's middle; its text
// stays as it is.
TEST_F(TrayPopover, TheTooltipNeverCoversTheOpenPopoverOrMenu) {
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
  // The menu opened over it takes the pointer, so the popover hides; the tooltip
  // it gives back stays off while the menu is open, off its "Settings" and the
  // separator under it (the pointer keeps still: a motion would take it down).
  click_icon("3");
  ASSERT_TRUE(wait_for([&] { return testsupport::menu_shown(display); }));
  EXPECT_TRUE(wait_for([&] { return popovers().empty(); }, 3s)) << "the popover stayed";
  EXPECT_FALSE(wait_for([&] { return testsupport::tooltip_shown(display); }, 3s))
      << "a tooltip over the open menu";
  ASSERT_TRUE(testsupport::xdotool(display, {"key", "Escape"}));
  ASSERT_TRUE(wait_for([&] { return !testsupport::menu_shown(display); }));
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

// A pinned popover would stay above the window a second launch brings up and cover
// its buttons: it closes first.
TEST_F(TrayPopover, ASecondLaunchClosesThePinnedPopover) {
  pin_popover();
  second_launch();
  ASSERT_TRUE(wait_for([&] { return main_windows().size() == 1; })) << read_all(log);
  EXPECT_TRUE(wait_for([&] { return popovers().empty(); })) << "the pinned popover stayed";
  close_main_window();
  quit_from_menu();
}

// What a hidden app costs is what its processes do while nothing happens: the two
// windows' pages share one web process (one script heap and one set of its timers)
// whose collector marks on one thread, and no thread of the app wakes every few
// seconds to poll the system's memory.
TEST_F(TrayPopover, OneWebProcessWithOneMarkerAndNothingPollsTheSystemMemory) {
  pin_popover();
  ASSERT_NO_FATAL_FAILURE(wait_for_popover_page());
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
  // report in time hides the popover first, and the pointer goes round again. The
  // app logs both on its main loop, so their order in the log is the order they
  // took effect in, whenever the window's unmapping reaches the display.
  const std::string report = "command tray_popover_mouse_entered from window tray-popover";
  const std::string hidden = "window tray-popover hidden";
  bool reported_in_time = false;
  for (int round = 0; round < 5 && !reported_in_time; ++round) {
    move_away();
    ASSERT_TRUE(wait_for([&] { return popovers().empty(); }));
    const int hides = count_of(read_all(log), hidden);
    hover_icon();
    ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
    const auto popover = popovers().front();
    const int reports = count_of(read_all(log), report);
    ASSERT_TRUE(testsupport::xdotool(
        display, {"mousemove", std::to_string(popover.x + 200), std::to_string(popover.y + 100)}));
    ASSERT_TRUE(wait_for([&] { return count_of(read_all(log), report) > reports; }))
        << "the page never reported the pointer\n"
        << read_all(log);
    // No hide before the report: none can follow it while the pointer stays.
    reported_in_time = count_of(read_all(log), hidden) == hides;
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

// The binary finds the extension of WebKit's web process that the build put beside
// it: once the dashboard and the popover were shown and hidden again, the web
// process of each window's page answers the app's request to release what its
// hidden pages hold, once per hiding.
TEST_F(TrayPopover, HiddenPagesGiveBackWhatTheyHeldOncePerHiding) {
  const auto released = [&](const std::string& label) {
    return count_of(read_all(log),
                    "window " + label + ": its web process released what its hidden pages held");
  };
  second_launch();
  ASSERT_TRUE(wait_for([&] { return main_windows().size() == 1; })) << read_all(log);
  const int main_before = released("main");
  close_main_window();
  ASSERT_TRUE(wait_for([&] { return released("main") == main_before + 1; })) << read_all(log);

  click_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  ASSERT_TRUE(testsupport::xdotool(display, {"click", "1"}));
  ASSERT_TRUE(wait_for([&] { return popovers().empty(); }));
  move_away();
  ASSERT_TRUE(wait_for([&] { return released("tray-popover") == 1; })) << read_all(log);
  EXPECT_EQ(released("main"), main_before + 2) << "both pages are asked after each hiding";
  quit_from_menu();
}

// "Delete Everything" asks with Brimcast's own dialog, not WebKit's: titled and
// iconed as the app, a modal dialog of the main window, holding the page's
// question. Escape declines and nothing is sent; Return confirms, and the
// withdrawal reaches the server.
TEST_F(TrayPopover, ThePagesConfirmationIsADialogOfBrimcast) {
  testsupport::LoopbackServer server;
  server.handle("DELETE", "/v1/devices/withdraw",
                [](const httplib::Request&, httplib::Response& res) {
                  res.set_content("{}", "application/json");
                });
  server.start();
  use_cloud_api(server);
  show_settings();
  auto mains = [&] { return main_windows(); };
  const unsigned long main_window = mains().front().window;
  const std::string main = std::to_string(main_window);
  // The dialogs titled "Brimcast" other than the main window.
  auto dialogs = [&] {
    auto titled = testsupport::mapped_windows_titled(display, "Brimcast");
    titled.erase(std::remove(titled.begin(), titled.end(), main_window), titled.end());
    return titled;
  };
  // The shown window puts the focus on the page's heading; from there Tab passes the
  // tab's controls (the Account tab, Email, Save, the two switches) to its last,
  // "Delete Everything", which keeps the focus while its dialog is open.
  ASSERT_TRUE(testsupport::xdotool(
      display, {"windowfocus", main, "key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab"}));
  auto ask = [&] {
    EXPECT_TRUE(testsupport::xdotool(display, {"windowfocus", main, "key", "Return"}));
    EXPECT_TRUE(wait_for([&] { return dialogs().size() == 1; })) << read_all(log);
    return dialogs().empty() ? 0ul : dialogs().front();
  };

  const unsigned long dialog = ask();
  ASSERT_NE(dialog, 0ul);
  EXPECT_EQ(
      testsupport::window_identity(display, dialog),
      (testsupport::WindowIdentity{
          "Brimcast", "Brimcast", "brimcast", "Brimcast", {{32, 32}, {128, 128}, {256, 256}}}));
  const auto hints = testsupport::dialog_hints(display, dialog);
  ASSERT_TRUE(hints);
  EXPECT_TRUE(hints->dialog);
  EXPECT_TRUE(hints->modal);
  EXPECT_EQ(hints->transient_for, main_window);
  // Its text, selected as it takes the focus, is the page's question.
  const std::string question =
      "Delete all local data and withdraw from the server? This cannot be undone.";
  std::optional<std::string> shown;
  ASSERT_TRUE(wait_for([&] {
    testsupport::xdotool(display, {"windowfocus", std::to_string(dialog), "key", "Tab"});
    std::this_thread::sleep_for(300ms);
    shown = testsupport::primary_selection(display, 5s);
    return shown == question;
  })) << (shown ? *shown : "no selection");

  ASSERT_TRUE(
      testsupport::xdotool(display, {"windowfocus", std::to_string(dialog), "key", "Escape"}));
  ASSERT_TRUE(wait_for([&] { return dialogs().empty(); }));
  const unsigned long again = ask();
  ASSERT_NE(again, 0ul);
  EXPECT_TRUE(server.requests().empty()) << "declined, yet sent";
  // Return would answer Cancel: deleting takes choosing OK (its mnemonic, Alt+O).
  ASSERT_TRUE(
      testsupport::xdotool(display, {"windowfocus", std::to_string(again), "key", "alt+o"}));
  ASSERT_TRUE(wait_for([&] { return server.requests().size() == 1; })) << read_all(log);
  EXPECT_EQ(server.requests().front().path, "/v1/devices/withdraw");
  EXPECT_TRUE(dialogs().empty());
  // Closed, the main window no longer covers the icon.
  ASSERT_TRUE(testsupport::request_close(display, main_window));
  ASSERT_TRUE(wait_for([&] { return mains().empty(); }));
  quit_from_menu();
}

// Keys typed into the e-mail field and a click on Save right after them: the click
// waits for the keys before it (the engine hands them to the page one at a time,
// each once the one before is handled, while the click would go on at once and
// take the focus away from keys still waiting), so the address saved is the
// whole address typed, at a typist's pace and in a burst; Enter in the field
// saves as Save does.
TEST_F(TrayPopover, WhatIsTypedBeforeSaveIsClickedOrEnterPressedIsWhatIsSaved) {
  testsupport::LoopbackServer server;
  server.handle("PUT", "/v1/founder-reservations",
                [](const httplib::Request&, httplib::Response& res) {
                  res.set_content("{}", "application/json");
                });
  server.start();
  use_cloud_api(server);
  show_settings();
  const testsupport::ScreenRect main = main_windows().front();
  // The field: the widest run of its fill, once the page has drawn it.
  FillRun field;
  ASSERT_TRUE(wait_for([&] {
    const auto pixels = testsupport::window_pixels(display, main.window);
    field = pixels ? widest_run(*pixels, 0xfff1ede7) : FillRun{};
    return field.x1 - field.x0 > 400;
  })) << read_all(log);
  const std::string field_x = std::to_string(main.x + field.x0 + 40);
  // Its first row of fill is near its top edge: the pointer goes lower, within it.
  const std::string row_y = std::to_string(main.y + field.y + 10);
  // Save sits beside the field, past the gap between them.
  const std::string save_x = std::to_string(main.x + field.x1 + 40);

  struct Case {
    std::string address;  // 25 characters
    const char* delay_ms;
    bool enter;
  };
  const std::vector<Case> cases{
      {"founder.tests@example.com", "15", false},
      {"burst.of.keys@example.org", "1", false},
      {"pressed.enter@example.net", "15", true},
      {"entered.burst@example.com", "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " at " + c.delay_ms + " ms a key" + (c.enter ? ", Enter" : ", Save"));
    ASSERT_EQ(c.address.size(), 25u);
    const size_t before = server.requests().size();
    // Into the field, all of it selected, the pointer on Save; then the keys and,
    // with nothing between them, the click or Enter.
    ASSERT_TRUE(testsupport::xdotool(
        display, {"windowfocus", std::to_string(main.window), "mousemove", field_x, row_y, "click",
                  "1", "key", "ctrl+a", "mousemove", save_x, row_y}));
    // (What follows "type" is all typed: Enter and the click are commands of their
    // own, run as the typing ends.)
    ASSERT_TRUE(testsupport::xdotool(display, {"type", "--delay", c.delay_ms, c.address}));
    ASSERT_TRUE(testsupport::xdotool(display, c.enter ? std::vector<std::string>{"key", "Return"}
                                                      : std::vector<std::string>{"click", "1"}));
    ASSERT_TRUE(wait_for([&] { return server.requests().size() > before; })) << read_all(log);
    const auto body = nlohmann::json::parse(server.requests().back().body, nullptr, false);
    EXPECT_EQ(body.value("email", ""), c.address);
  }
  EXPECT_EQ(server.requests().size(), cases.size());
  ASSERT_TRUE(testsupport::request_close(display, main.window));
  ASSERT_TRUE(wait_for([&] { return main_windows().empty(); }));
  quit_from_menu();
}

// Under a window manager that minimises windows as desktops do.
class TrayPopoverWithAWindowManager : public TrayPopover {
 protected:
  bool with_window_manager() const override { return true; }
};

// A tray host that restarts puts the icon where it now wants it (here the other
// end of the screen): the first hover after that opens the popover at the icon's
// new place, not where it sat before.
TEST_F(TrayPopoverWithAWindowManager, AfterTheTrayHostRestartsThePopoverOpensAtTheIconsNewPlace) {
  hover_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  move_away();
  ASSERT_TRUE(wait_for([&] { return popovers().empty(); }));

  host.reset();
  // Without a host the main window is the app; it goes again once the icon docks.
  ASSERT_TRUE(wait_for([&] { return main_windows().size() == 1; })) << read_all(log);
  host.emplace(display, std::vector<std::string>{"--align", "left"});
  ASSERT_TRUE(host->started());
  ASSERT_TRUE(wait_for_icon([](const testsupport::ScreenRect& at) { return at.x < 640; }))
      << "the icon never settled at the left\n"
      << read_all(log);
  close_main_window();

  hover_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; })) << read_all(log);
  const auto popover = popovers().front();
  // Centred on the icon where the screen's edge allows, 8 below it.
  EXPECT_EQ(popover.x, std::max(0, icon->x + icon->width / 2 - popover.width / 2));
  EXPECT_EQ(popover.y, icon->y + icon->height + 8);
  move_away();
  quit_from_menu();
}

// A minimised main window is not visible: the icon opens the popover as it does
// for a hidden one, and the popover's "Open dashboard" brings the window back.
TEST_F(TrayPopoverWithAWindowManager, AMinimisedMainWindowLetsTheIconOpenThePopover) {
  second_launch();
  ASSERT_TRUE(wait_for([&] { return main_windows().size() == 1; })) << read_all(log);
  const unsigned long main = main_windows().front().window;
  ASSERT_TRUE(testsupport::xdotool(display, {"windowminimize", std::to_string(main)}));
  ASSERT_TRUE(wait_for([&] { return testsupport::minimised(display, main); }));
  ASSERT_TRUE(wait_for([&] { return main_windows().empty(); }));

  click_icon();
  ASSERT_TRUE(wait_for([&] { return popovers().size() == 1; }))
      << "the icon took the minimised window for a visible one\n"
      << read_all(log);
  // A click before the page has drawn its menu does nothing: it is clicked again
  // while the popover is still there.
  const auto popover = popovers().front();
  ASSERT_TRUE(wait_for([&] {
    if (!popovers().empty()) {
      EXPECT_TRUE(testsupport::xdotool(
          display, {"mousemove", std::to_string(popover.x + kOpenDashboard.x),
                    std::to_string(popover.y + kOpenDashboard.y), "click", "1"}));
    }
    return wait_for([&] { return main_windows().size() == 1; }, 3s);
  })) << "not restored\n"
      << read_all(log);
  EXPECT_FALSE(testsupport::minimised(display, main));
  EXPECT_EQ(main_windows().front().window, main);
  EXPECT_TRUE(wait_for([&] { return popovers().empty(); }));
  close_main_window();
  quit_from_menu();
}

// Large text (a text scale of 1.5) on a 1366 × 768 screen: WebKit draws the
// popover's page half as large again, and the windows grow with it, cut to the
// work area.
class TrayPopoverWithLargeText : public TrayPopover {
 protected:
  // The popover's size at this scale when nothing cuts it.
  static constexpr shell::Size kUncutPopover{612, 552};
  TrayPopoverWithLargeText() {
    popover_size = kUncutPopover;
    main_size = {1366, 768};
  }
  // Kept as it is set up, however long no client is connected.
  std::vector<std::string> server_args() const override {
    return {"-screen", "0", "1366x768x24", "-noreset"};
  }
  std::vector<std::string> app_env() const override { return {"GDK_DPI_SCALE=1.5"}; }

  // The popover's menu rows (0 "Open dashboard" … 3 "Quit Brimcast"), where the
  // page draws them at this scale, on screen.
  std::pair<std::string, std::string> row(const testsupport::ScreenRect& popover, int n) const {
    return {std::to_string(popover.x + kOpenDashboard.x * 3 / 2),
            std::to_string(popover.y + (kOpenDashboard.y + 40 * n) * 3 / 2)};
  }
  void click_at(const std::pair<std::string, std::string>& at) {
    ASSERT_TRUE(testsupport::xdotool(display, {"mousemove", at.first, at.second, "click", "1"}));
  }
  std::string stored_setting(const char* key) {
    auto db = db::AppDb::open(dirs.data / config::app_config().identifier);
    if (!db)
      return db.error().to_string();
    auto value = repos::settings::get_setting_or_default(**db, key);
    return value ? *value : value.error().to_string();
  }
};

// Every control of the popover can be reached at large text: the popover grows
// with its page, and "Show on hover", "Settings" and "Quit Brimcast" — below what
// the standard size would show — each do what they say.
TEST_F(TrayPopoverWithLargeText, EveryControlOfThePopoverIsInReach) {
  pin_popover();
  const auto popover = popovers().front();
  // A click before the page has drawn its menu does nothing: it is clicked again.
  ASSERT_TRUE(wait_for([&] {
    click_at(row(popover, 2));
    return wait_for([&] { return stored_setting("tray.show_on_hover") == "false"; }, 3s);
  })) << "\"Show on hover\" out of reach\n"
      << read_all(log);
  EXPECT_EQ(popovers().size(), 1u) << "a pinned popover stays";

  click_at(row(popover, 1));
  ASSERT_TRUE(wait_for([&] { return main_windows().size() == 1; })) << "\"Settings\" out of reach\n"
                                                                    << read_all(log);
  EXPECT_TRUE(wait_for([&] { return popovers().empty(); }));
  close_main_window();

  pin_popover();
  click_at(row(popovers().front(), 3));
  ASSERT_TRUE(app->wait_exit(30s)) << "\"Quit Brimcast\" out of reach\n" << read_all(log);
  EXPECT_TRUE(WIFEXITED(app->exit_status()));
  EXPECT_EQ(WEXITSTATUS(app->exit_status()), 0) << read_all(log);
}

// Large text set as Xft.dpi, on a screen whose work area (a panel's worth less
// than the popover wants) cuts the popover: it opens as tall as the area lets it,
// and its page scrolls to what is below.
class TrayPopoverInAShortWorkArea : public TrayPopoverWithLargeText {
 protected:
  TrayPopoverInAShortWorkArea() { popover_size = {612, 420}; }
  void prepare_display() override {
    ASSERT_TRUE(testsupport::set_x_resources(display, "Xft.dpi: 144"));
    ASSERT_TRUE(testsupport::declare_work_area(display, 0, 0, 1366, 420));
  }
  std::vector<std::string> app_env() const override { return {}; }
};

TEST_F(TrayPopoverInAShortWorkArea, ThePopoverIsCutToTheWorkAreaAndScrolls) {
  pin_popover();
  const auto popover = popovers().front();
  const std::string inside_x = std::to_string(popover.x + popover.width / 2);
  const std::string inside_y = std::to_string(popover.y + popover.height / 2);
  // Scrolled to its end, the page shows "Quit Brimcast" as far above the
  // popover's foot as it is above the foot of the uncut page.
  const auto [quit_x, quit_y] = row(popover, 3);
  const int quit_above_foot = popover.y + kUncutPopover.height - std::stoi(quit_y);
  ASSERT_TRUE(wait_for([&] {
    // On a busy machine the click can come before the page has scrolled and land
    // on "Settings": its window goes again and the popover is pinned again.
    if (popovers().empty()) {
      for (const auto& shown : main_windows())
        testsupport::request_close(display, shown.window);
      pin_popover();
    }
    EXPECT_TRUE(testsupport::xdotool(
        display, {"mousemove", inside_x, inside_y, "click", "--repeat", "12", "5"}));
    click_at({quit_x, std::to_string(popover.y + popover.height - quit_above_foot)});
    return app->wait_exit(3s);
  })) << "\"Quit Brimcast\" never came into reach\n"
      << read_all(log);
  EXPECT_TRUE(WIFEXITED(app->exit_status()));
  EXPECT_EQ(WEXITSTATUS(app->exit_status()), 0) << read_all(log);
}

}  // namespace
