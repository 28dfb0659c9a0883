// The real binary on the gtk back end as a blind user meets it: through the
// desktop's accessibility stack (a session bus, the accessibility bus and its
// registry, libatspi), under Xvfb with openbox and trayer, keys sent with XTest.
// Every window's tree is walked: no focusable object is unnamed, what a sighted
// user reads is there to be read, the keyboard's Tab stops are all named and stay
// in the page, focus lands in the page after a window is shown and after each
// onboarding step, the gauges announce their values, the delete confirmation
// answers Cancel to Return, and Ctrl+Q quits from either window.
//
// Each screen's Tab stops are printed ("tab stops <screen>: N, unnamed M").
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "a11y/atspi_probe.h"
#include "app/desktop_app.h"
#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "repos/settings.h"
#include "support/app_env.h"
#include "support/file_text.h"
#include "support/minute_rows.h"
#include "support/scored_minutes.h"
#include "support/session_bus.h"
#include "support/tray_host.h"
#include "support/window_manager.h"
#include "support/xvfb.h"

// What libatspi and libdbus keep for the process (the objects of the apps read, the
// bus connections) is theirs; the leak checker tells so only from whole stacks, as
// glib keeps no frame pointers to walk.
extern "C" const char* __lsan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libatspi.so\n"
         "leak:libdbus-1.so\n";
}

namespace {

namespace fs = std::filesystem;
using a11ytest::Node;
using apptest::read_all;
using std::chrono::seconds;

// One desktop for the whole program: the accessibility library binds a process to
// one session bus.
class Desktop : public ::testing::Environment {
 public:
  void SetUp() override {
    auto started = testsupport::Xvfb::start();
    ASSERT_TRUE(started) << started.error();
    xvfb_.emplace(std::move(started).value());
    wm_ = std::make_unique<testsupport::WindowManager>(display());
    ASSERT_TRUE(wm_->started()) << "openbox did not start";
    tray_ = std::make_unique<testsupport::TrayHost>(display());
    ASSERT_TRUE(tray_->started()) << "trayer did not start";
    fs::permissions(runtime_.path(), fs::perms::owner_all, fs::perm_options::replace);
    bus_ = std::make_unique<testsupport::SessionBus>(display(), runtime_.path());
    ASSERT_TRUE(bus_->started()) << "dbus-daemon did not start";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    ASSERT_TRUE(a11ytest::connect()) << "no accessibility bus";
  }
  void TearDown() override {
    a11ytest::disconnect();
    bus_.reset();
    tray_.reset();
    wm_.reset();
    xvfb_.reset();
  }
  static const std::string& display() { return xvfb_->display(); }
  static const std::string& bus_address() { return bus_->address(); }

 private:
  static inline std::optional<testsupport::Xvfb> xvfb_;
  static inline std::unique_ptr<testsupport::WindowManager> wm_;
  static inline std::unique_ptr<testsupport::TrayHost> tray_;
  static inline std::unique_ptr<testsupport::SessionBus> bus_;
  testsupport::TempDir runtime_;
};

[[maybe_unused]] auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new Desktop);

// The gtk app's environment with its accessibility bridge on, on the desktop's bus,
// in a zone where it is noon now (so the seeded hour lies within today).
std::vector<std::string> app_env(const testsupport::IsolatedUserDirs& dirs,
                                 const std::string& zone) {
  std::vector<std::string> env;
  for (auto& e : apptest::gtk_app_env(Desktop::display(), dirs)) {
    // What the bridge allocates and keeps, it does under GTK and WebKit, whose caches
    // the leak checker is told to pass over: it sees so only from whole stacks, as
    // glib and libdbus keep no frame pointers to walk.
    if (e.rfind("LSAN_OPTIONS=", 0) == 0)
      e += ":fast_unwind_on_malloc=0";
    if (e.rfind("NO_AT_BRIDGE=", 0) != 0 && e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
      env.push_back(std::move(e));
  }
  env.push_back("NO_AT_BRIDGE=0");
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + Desktop::bus_address());
  env.push_back("TZ=" + zone);
  return env;
}

// A POSIX zone whose local time is about noon now, and its offset in minutes.
struct Zone {
  std::string tz;
  int offset_minutes = 0;
};
Zone noon_zone(int64_t now) {
  const int utc_hour = static_cast<int>((now % 86'400) / 3600);
  const int west = utc_hour - 12;  // POSIX counts hours west of UTC
  return {"LOC" + std::to_string(west), -west * 60};
}

// An onboarded store with 70 scored minutes ending three minutes ago: load 1.5
// (Medium), corrections at 5 % against a typical 4 % (which raises the estimate),
// and an install old enough for the gauge to be unlocked.
void seed_history(const testsupport::IsolatedUserDirs& dirs, int64_t now, const Zone& zone) {
  auto opened = db::AppDb::open(dirs.data / config::app_config().identifier);
  ASSERT_TRUE(opened) << opened.error().to_string();
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"onboarding_complete", "true"},
           {"accessibility_permission", "granted"},
           {"launch_on_login", "true"},
           {"installed_at_utc", std::to_string(now - 15 * 86'400)},
           // The baselines stay as seeded: a recomputation is not due for minutes.
           {"baseline.computed_at_utc", std::to_string(now)}})
    ASSERT_TRUE(repos::settings::set_setting(**opened, key, value)) << key;
  auto locked = (*opened)->lock();
  for (const char* feature : {"backspace_rate", "cv_iki", "median_iki"}) {
    const double median = std::string(feature) == "backspace_rate" ? 0.04
                          : std::string(feature) == "cv_iki"       ? 0.45
                                                                   : 250'000.0;
    for (int hour = 0; hour < 24; ++hour)
      testsupport::insert_bucket_row(locked.conn(), feature, hour,
                                     {500, median, median / 5, median / 4});
  }
  const int64_t last = now / 60 * 60 - 180;
  for (int i = 0; i < 70; ++i) {
    testsupport::ScoredMinute s;
    s.minute = last - 60 * i;
    s.fuel = testsupport::kFuelLoad15;
    s.offset_minutes = zone.offset_minutes;
    s.hour = ((s.minute + zone.offset_minutes * 60) % 86'400) / 3600;
    s.values = {0.05, 250'000.0, 0.45, 1.0, 0.2, 0.1};
    testsupport::insert_scored_minute(locked.conn(), s);
  }
}

// The app as a reader finds it in the registry.
a11ytest::Ref brimcast() {
  a11ytest::Ref app;
  a11ytest::wait_until([&] { return (app = a11ytest::find_application("brimcast")) != nullptr; });
  return app;
}

// The window (main or popover) whose tree holds an object of this role and name.
std::optional<a11ytest::Window> window_with(AtspiAccessible* app, AtspiRole role,
                                            const std::string& name) {
  for (auto& w : a11ytest::windows(app)) {
    if (a11ytest::find(w.tree, role, name) != nullptr)
      return std::move(w);
  }
  return std::nullopt;
}

// Waits for that window and returns its tree; empty when it never came.
std::vector<Node> wait_for_window(AtspiAccessible* app, AtspiRole role, const std::string& name) {
  std::vector<Node> tree;
  a11ytest::wait_until([&] {
    auto w = window_with(app, role, name);
    if (w)
      tree = std::move(w->tree);
    return w.has_value();
  });
  return tree;
}

// Where the keyboard focus is in a page: an object of its content, not the document
// itself nor the containers the window puts around it.
bool in_page(const Node* n) {
  return n != nullptr && n->in_document && n->role != ATSPI_ROLE_DOCUMENT_WEB;
}

std::string focus_text(const Node* n) {
  return n == nullptr ? "nothing" : n->describe() + (n->in_document ? "" : " (outside the page)");
}

// Waits until the focus is in the page of the window holding (role, name); the
// object focused then, or none.
std::optional<std::string> wait_focus_in_page(AtspiAccessible* app, AtspiRole role,
                                              const std::string& name) {
  std::optional<std::string> where;
  a11ytest::wait_until(
      [&] {
        auto w = window_with(app, role, name);
        const Node* f = w ? a11ytest::focused(w->tree) : nullptr;
        if (in_page(f))
          where = f->describe();
        return where.has_value();
      },
      seconds(30));
  return where;
}

// Presses the object of this role and name in the window that holds it.
bool press_in(AtspiAccessible* app, AtspiRole role, const std::string& name) {
  bool pressed = false;
  a11ytest::wait_until([&] {
    auto w = window_with(app, role, name);
    const Node* n = w ? a11ytest::find(w->tree, role, name) : nullptr;
    pressed = n != nullptr && n->enabled && a11ytest::press(n->ref.get());
    return pressed;
  });
  return pressed;
}

struct TabStop {
  std::string identity;
  std::string text;
  bool named = false;
};

// Presses Tab until the focus comes back to the first stop, in the window holding
// (role, name); every stop, in order. A stop is named when it is an object of the
// page with a name.
std::vector<TabStop> tab_cycle(AtspiAccessible* app, AtspiRole role, const std::string& name,
                               const std::string& screen) {
  auto focus_now = [&]() -> TabStop {
    auto w = window_with(app, role, name);
    const Node* f = w ? a11ytest::focused(w->tree) : nullptr;
    if (f == nullptr)
      return {};
    return {f->identity(), focus_text(f), in_page(f) && !f->name.empty()};
  };
  std::vector<TabStop> stops;
  TabStop previous = focus_now();
  constexpr int kMostStops = 60;
  for (int i = 0; i < kMostStops; ++i) {
    if (!testsupport::xdotool(Desktop::display(), {"key", "Tab"}))
      break;
    TabStop now;
    if (!a11ytest::wait_until(
            [&] {
              now = focus_now();
              return now.identity != previous.identity;
            },
            seconds(15))) {
      ADD_FAILURE() << screen << ": Tab left the focus on " << previous.text;
      break;
    }
    if (!stops.empty() && now.identity == stops.front().identity)
      break;
    stops.push_back(now);
    previous = now;
  }
  int unnamed = 0;
  std::string list;
  for (const auto& s : stops) {
    unnamed += s.named ? 0 : 1;
    list += "\n  " + std::string(s.named ? "" : "UNNAMED ") + (s.text.empty() ? "nothing" : s.text);
  }
  std::cout << "tab stops " << screen << ": " << stops.size() << ", unnamed " << unnamed << list
            << std::endl;
  EXPECT_EQ(unnamed, 0) << screen << list;
  return stops;
}

// No object of the tree takes the focus without a name to say. WebKit's own frame
// around a page (the scroll pane holding the document) is no object of the page.
void expect_focusable_named(const std::vector<Node>& tree, const std::string& screen) {
  for (const Node& n : tree) {
    if (!n.focusable || !n.name.empty())
      continue;
    const bool webkit_frame = n.role == ATSPI_ROLE_SCROLL_PANE && !n.in_document;
    if (!webkit_frame)
      ADD_FAILURE() << screen << ": focusable " << n.role_name << " without a name";
  }
}

std::string attributes_text(const Node& n) {
  std::string out = "description \"" + n.description + "\", text \"" + n.text + "\"";
  for (const auto& [k, v] : n.attributes)
    out += ", " + k + "=" + v;
  return out;
}

// Each text is in the tree; what the tree reads is shown when one is not.
void expect_reads(const std::vector<Node>& tree, const std::vector<std::string>& texts,
                  const std::string& screen) {
  std::string missing;
  for (const auto& t : texts)
    missing += a11ytest::reads(tree, t) ? "" : " \"" + t + "\"";
  if (missing.empty())
    return;
  std::string read;
  for (const Node& n : tree) {
    if (!n.name.empty() || !n.text.empty() || !n.description.empty())
      read += "\n  " + std::string(n.depth, ' ') + n.describe() + " text \"" + n.text +
              "\" description \"" + n.description + "\"";
  }
  ADD_FAILURE() << screen << ": not in the tree:" << missing << "\nit reads:" << read;
}

// The tree of the window holding (role, name) as it is now.
std::vector<Node> tree_of(AtspiAccessible* app, AtspiRole role, const std::string& name) {
  auto w = window_with(app, role, name);
  return w ? std::move(w->tree) : std::vector<Node>{};
}

// Waits until the window holding (role, name) reads every one of `texts`; its tree
// then. A screen's reads answer one by one, and on a slow machine far apart.
std::vector<Node> wait_reads_all(AtspiAccessible* app, AtspiRole role, const std::string& name,
                                 const std::vector<std::string>& texts) {
  std::vector<Node> tree;
  a11ytest::wait_until([&] {
    tree = tree_of(app, role, name);
    return std::all_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return a11ytest::reads(tree, t); });
  });
  return tree;
}
std::vector<Node> wait_reads(AtspiAccessible* app, AtspiRole role, const std::string& name,
                             const std::string& text) {
  return wait_reads_all(app, role, name, {text});
}

constexpr AtspiRole kButton = ATSPI_ROLE_PUSH_BUTTON;
constexpr AtspiRole kHeading = ATSPI_ROLE_HEADING;

// The main window after onboarding holds the sidebar's navigation; the popover its menu.
const std::string kMainNav = "Primary navigation";
const std::string kPopoverMenu = "Brimcast menu";

TEST(ScreenReader, OnboardingTakesTheFocusFromStageToStage) {
  testsupport::IsolatedUserDirs dirs;
  const fs::path log = dirs.root.path() / "stderr.log";
  const int64_t now = std::time(nullptr);
  apptest::RunningApp app({"--backend=gtk"}, app_env(dirs, noon_zone(now).tz), log);
  ASSERT_TRUE(app.started());
  a11ytest::Ref reader = brimcast();
  ASSERT_TRUE(reader) << "the app never reached the accessibility registry\n" << read_all(log);
  AtspiAccessible* a = reader.get();

  struct Stage {
    std::string heading;
    std::string action;     // pressed to go on
    std::string screen;     // for the Tab stops' line
    std::string must_read;  // a text of the stage a reader had not found
  };
  const std::vector<Stage> stages = {
      {"Brimcast is a cognitive load tracker.", "Continue", "onboarding 1", "First run"},
      {"Timing signals, not content.", "Makes sense", "onboarding 2", "Privacy boundary"},
      {"One system permission, one reason.", "Continue", "onboarding 3", "Permission"},
      {"Let Brimcast learn without being opened.", "", "onboarding 4", "Background start"},
  };
  for (const Stage& s : stages) {
    SCOPED_TRACE(s.screen);
    const auto tree = wait_for_window(a, kHeading, s.heading);
    ASSERT_FALSE(tree.empty()) << "no stage headed \"" << s.heading << "\"\n" << read_all(log);
    const auto focus = wait_focus_in_page(a, kHeading, s.heading);
    EXPECT_TRUE(focus) << "no focus in the page once the stage showed; it is on "
                       << focus_text(a11ytest::focused(tree_of(a, kHeading, s.heading)));
    expect_reads(wait_reads_all(a, kHeading, s.heading, {s.must_read, "Step"}),
                 {s.must_read, "Step"}, s.screen);
    expect_focusable_named(tree, s.screen);
    // Stage 3 holds its button until the display's input access is confirmed.
    if (s.screen == "onboarding 3") {
      a11ytest::wait_until([&] {
        const auto t = tree_of(a, kHeading, s.heading);
        const Node* b = a11ytest::find(t, kButton, "Continue");
        return b != nullptr && b->enabled;
      });
    }
    tab_cycle(a, kHeading, s.heading, s.screen);
    if (!s.action.empty()) {
      ASSERT_TRUE(press_in(a, kButton, s.action)) << s.action;
    }
  }

  // The start-at-login switch turns on and stays on, disabled: the focus it held goes
  // on within the page.
  const std::string stage4 = stages.back().heading;
  const std::string sw = "Start Brimcast when my computer starts";
  std::vector<Node> tree = tree_of(a, kHeading, stage4);
  const Node* toggle = nullptr;
  for (const Node& n : tree)
    toggle = toggle == nullptr && n.name == sw && n.in_document ? &n : toggle;
  ASSERT_NE(toggle, nullptr) << "no switch \"" << sw << "\"";
  ASSERT_TRUE(a11ytest::grab_focus(toggle->ref.get()));
  ASSERT_TRUE(a11ytest::press(toggle->ref.get()));
  ASSERT_TRUE(a11ytest::wait_until([&] {
    const auto t = tree_of(a, kHeading, stage4);
    const Node* b = a11ytest::find(t, kButton, "Open dashboard");
    return b != nullptr && b->enabled;
  })) << "start at login never turned on\n"
      << read_all(log);
  const auto after_switch = wait_focus_in_page(a, kHeading, stage4);
  EXPECT_TRUE(after_switch) << "the switch went disabled and took the focus with it; it is on "
                            << focus_text(a11ytest::focused(tree_of(a, kHeading, stage4)));

  // The last step opens the dashboard, and the focus follows into it.
  ASSERT_TRUE(press_in(a, kButton, "Open dashboard"));
  ASSERT_FALSE(wait_for_window(a, ATSPI_ROLE_LANDMARK, kMainNav).empty()) << read_all(log);
  const auto on_dashboard = wait_focus_in_page(a, ATSPI_ROLE_LANDMARK, kMainNav);
  EXPECT_TRUE(on_dashboard) << "no focus in the dashboard; it is on "
                            << focus_text(
                                   a11ytest::focused(tree_of(a, ATSPI_ROLE_LANDMARK, kMainNav)));
}

// An onboarded app with a day of history, started as at login (hidden, in the tray).
class OnboardedApp : public ::testing::Test {
 protected:
  void SetUp() override {
    const int64_t now = std::time(nullptr);
    const Zone zone = noon_zone(now);
    seed_history(dirs_, now, zone);
    env_ = app_env(dirs_, zone.tz);
    app_ = std::make_unique<apptest::RunningApp>(std::vector<std::string>{"--backend=gtk"}, env_,
                                                 log_);
    ASSERT_TRUE(app_->started());
    reader_ = brimcast();
    ASSERT_TRUE(reader_) << "the app never reached the accessibility registry\n" << read_all(log_);
    ASSERT_TRUE(apptest::wait_for([] {
      return testsupport::embedded_icon(Desktop::display()).has_value();
    })) << "the icon never docked\n"
        << read_all(log_);
  }

  // What the launcher does once the app runs: a second start shows the main window.
  void launch_again() {
    apptest::RunningApp second({"--backend=gtk"}, env_, dirs_.root.path() / "second.log");
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.wait_exit(std::chrono::seconds(60)));
  }

  void click_icon() {
    auto icon = testsupport::embedded_icon(Desktop::display());
    ASSERT_TRUE(icon);
    ASSERT_TRUE(testsupport::xdotool(Desktop::display(),
                                     {"mousemove", std::to_string(icon->x + icon->width / 2),
                                      std::to_string(icon->y + icon->height / 2), "click", "1"}));
  }

  // Ctrl+Q in the window that has the focus ends the app as "Quit Brimcast" does.
  void expect_quit_keys_quit(const std::string& label) {
    ASSERT_TRUE(testsupport::xdotool(Desktop::display(), {"key", "ctrl+q"}));
    ASSERT_TRUE(app_->wait_exit(std::chrono::seconds(60))) << "Ctrl+Q did not quit\n"
                                                           << read_all(log_);
    EXPECT_TRUE(WIFEXITED(app_->exit_status()) && WEXITSTATUS(app_->exit_status()) == 0)
        << app_->exit_status() << "\n"
        << read_all(log_);
    EXPECT_TRUE(apptest::log_has(log_, "quit asked in window " + label)) << read_all(log_);
  }

  AtspiAccessible* reader() { return reader_.get(); }

  testsupport::IsolatedUserDirs dirs_;
  fs::path log_ = dirs_.root.path() / "stderr.log";
  std::vector<std::string> env_;
  std::unique_ptr<apptest::RunningApp> app_;
  a11ytest::Ref reader_;
};

TEST_F(OnboardedApp, ThePopoverIsReadAndTabbedThroughAndCtrlQQuitsFromIt) {
  AtspiAccessible* a = reader();
  click_icon();
  const auto tree = wait_for_window(a, ATSPI_ROLE_LANDMARK, kPopoverMenu);
  ASSERT_FALSE(tree.empty()) << "no popover\n" << read_all(log_);
  const auto focus = wait_focus_in_page(a, ATSPI_ROLE_LANDMARK, kPopoverMenu);
  EXPECT_TRUE(focus) << "the pinned popover shows with no focus in its page; it is on "
                     << focus_text(
                            a11ytest::focused(tree_of(a, ATSPI_ROLE_LANDMARK, kPopoverMenu)));

  // The card's chip and the gauge's value; the trend says what it shows.
  const auto card =
      wait_reads_all(a, ATSPI_ROLE_LANDMARK, kPopoverMenu, {"Today load score trend", "Medium"});
  expect_reads(card, {"Medium"}, "popover");
  expect_focusable_named(card, "popover");
  const Node* gauge = nullptr;
  const Node* trend = nullptr;
  for (const Node& n : card) {
    gauge = n.name == "Today load gauge" ? &n : gauge;
    trend = n.name == "Today load score trend" ? &n : trend;
  }
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(gauge->role, ATSPI_ROLE_LEVEL_BAR) << gauge->role_name;
  EXPECT_EQ(gauge->value_text, "1.5 out of 3, Medium") << attributes_text(*gauge);
  ASSERT_NE(trend, nullptr);
  EXPECT_NE(trend->description.find("Latest 1.5 Medium"), std::string::npos)
      << "\"" << trend->description << "\"";

  tab_cycle(a, ATSPI_ROLE_LANDMARK, kPopoverMenu, "popover");
  expect_quit_keys_quit("tray-popover");
}

TEST_F(OnboardedApp, TheMainWindowsScreensAreReadAndTabbedThrough) {
  AtspiAccessible* a = reader();
  launch_again();
  auto tree = wait_reads(a, ATSPI_ROLE_LANDMARK, kMainNav, "Strong evidence");
  ASSERT_FALSE(tree.empty()) << "no main window\n" << read_all(log_);
  const auto focus = wait_focus_in_page(a, ATSPI_ROLE_LANDMARK, kMainNav);
  EXPECT_TRUE(focus) << "a second launch shows the window with no focus in its page; it is on "
                     << focus_text(a11ytest::focused(tree_of(a, ATSPI_ROLE_LANDMARK, kMainNav)));

  const std::vector<std::string> dashboard_texts = {"Last updated",
                                                    "Strong evidence",
                                                    "Raises estimate",
                                                    "Latest 5.0 %",
                                                    "Brimcast is learning from timing patterns.",
                                                    "Capture active"};
  tree = wait_reads_all(a, ATSPI_ROLE_LANDMARK, kMainNav, dashboard_texts);
  expect_reads(tree, dashboard_texts, "dashboard");
  expect_focusable_named(tree, "dashboard");
  const Node* gauge = nullptr;
  for (const Node& n : tree)
    gauge = n.name == "Cognitive load gauge, 1.5 out of 3" ? &n : gauge;
  ASSERT_NE(gauge, nullptr) << "no gauge named with its score";
  EXPECT_EQ(gauge->role, ATSPI_ROLE_LEVEL_BAR) << gauge->role_name;
  EXPECT_EQ(gauge->value_text, "1.5 out of 3, Medium") << attributes_text(*gauge);
  for (const Node& n : tree) {
    if (n.role == ATSPI_ROLE_IMAGE && n.name.rfind("Cognitive load history for ", 0) == 0) {
      EXPECT_NE(n.description.find("Latest 1.5 Medium"), std::string::npos)
          << n.name << ": \"" << n.description << "\"";
    }
    if (n.role == ATSPI_ROLE_IMAGE && n.name.rfind("Correction rate: ", 0) == 0) {
      EXPECT_NE(n.description.find("5.0 %"), std::string::npos)
          << n.name << ": \"" << n.description << "\"";
    }
  }
  tab_cycle(a, ATSPI_ROLE_LANDMARK, kMainNav, "dashboard");

  ASSERT_TRUE(press_in(a, kButton, "Data Inspector"));
  const std::vector<std::string> inspector_texts = {"Buffer window", "Capture Info",  "Listener",
                                                    "Armed",         "Accessibility", "Granted",
                                                    "120s",          " shown"};
  tree = wait_reads_all(a, ATSPI_ROLE_LANDMARK, kMainNav, inspector_texts);
  expect_reads(tree, inspector_texts, "data inspector");
  expect_focusable_named(tree, "data inspector");
  tab_cycle(a, ATSPI_ROLE_LANDMARK, kMainNav, "data inspector");

  ASSERT_TRUE(press_in(a, kButton, "Settings"));
  const auto identity = nlohmann::json::parse(
      read_all(dirs_.config / config::app_config().identifier / "device.json"), nullptr, false);
  const std::string device_id = identity.is_object() ? identity.value("device_id", "") : "";
  EXPECT_FALSE(device_id.empty());
  const std::vector<std::string> account_texts = {"Email",   "Status",      "Device", "Startup",
                                                  "Privacy", "Danger zone", device_id};
  tree = wait_reads_all(a, ATSPI_ROLE_LANDMARK, kMainNav, account_texts);
  expect_reads(tree, account_texts, "settings account");
  expect_focusable_named(tree, "settings account");
  tab_cycle(a, ATSPI_ROLE_LANDMARK, kMainNav, "settings account");

  ASSERT_TRUE(press_in(a, ATSPI_ROLE_PAGE_TAB, "About"));
  tree = wait_reads_all(a, ATSPI_ROLE_LANDMARK, kMainNav, {"Updates", "Read more"});
  expect_reads(tree, {"Updates", "Read more"}, "settings about");
  expect_focusable_named(tree, "settings about");
  tab_cycle(a, ATSPI_ROLE_LANDMARK, kMainNav, "settings about");
}

// "Delete Everything" asks in a dialog named as it is titled, whose default and
// focused answer is Cancel: Return keeps the data. Then Ctrl+Q quits from the window.
// The window is opened from the popover this time.
TEST_F(OnboardedApp, TheDeleteConfirmationAnswersCancelToReturn) {
  AtspiAccessible* a = reader();
  // The popover's "Open dashboard" shows the main window with the focus in its page.
  click_icon();
  ASSERT_FALSE(wait_for_window(a, ATSPI_ROLE_LANDMARK, kPopoverMenu).empty()) << read_all(log_);
  ASSERT_TRUE(press_in(a, kButton, "Open dashboard"));
  ASSERT_FALSE(wait_for_window(a, ATSPI_ROLE_LANDMARK, kMainNav).empty()) << read_all(log_);
  EXPECT_TRUE(wait_focus_in_page(a, ATSPI_ROLE_LANDMARK, kMainNav))
      << "\"Open dashboard\" shows the window with no focus in its page; it is on "
      << focus_text(a11ytest::focused(tree_of(a, ATSPI_ROLE_LANDMARK, kMainNav)));
  ASSERT_TRUE(a11ytest::wait_until([&] {
    return !window_with(a, ATSPI_ROLE_LANDMARK, kPopoverMenu).has_value();
  })) << "the popover stayed";
  ASSERT_TRUE(press_in(a, kButton, "Settings"));
  expect_reads(wait_reads(a, ATSPI_ROLE_LANDMARK, kMainNav, "Danger zone"), {"Danger zone"},
               "settings");
  // As a reader's user does: the focus on the button, then Space. (The page asks with
  // window.confirm, which holds a press through the accessibility bus unanswered.)
  {
    const auto t = tree_of(a, ATSPI_ROLE_LANDMARK, kMainNav);
    const Node* del = a11ytest::find(t, kButton, "Delete Everything");
    ASSERT_NE(del, nullptr);
    ASSERT_TRUE(a11ytest::grab_focus(del->ref.get()));
    ASSERT_TRUE(a11ytest::wait_until([&] {
      const auto now = tree_of(a, ATSPI_ROLE_LANDMARK, kMainNav);
      const Node* f = a11ytest::focused(now);
      return f != nullptr && f->name == "Delete Everything";
    }));
    ASSERT_TRUE(testsupport::xdotool(Desktop::display(), {"key", "space"}));
  }

  std::optional<a11ytest::Window> dialog;
  ASSERT_TRUE(a11ytest::wait_until([&] {
    for (auto& w : a11ytest::windows(a)) {
      if (a11ytest::reads(w.tree, "This cannot be undone."))
        dialog = std::move(w);
    }
    return dialog.has_value();
  })) << "no confirmation\n"
      << read_all(log_);
  EXPECT_EQ(dialog->window.name, "Brimcast");
  const Node* cancel = a11ytest::find(dialog->tree, kButton, "Cancel");
  const Node* ok = a11ytest::find(dialog->tree, kButton, "OK");
  ASSERT_NE(cancel, nullptr);
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(a11ytest::wait_until(
      [&] {
        for (auto& w : a11ytest::windows(a)) {
          const Node* c = a11ytest::find(w.tree, kButton, "Cancel");
          if (c != nullptr && c->focused && c->is_default)
            return true;
        }
        return false;
      },
      seconds(20)))
      << "Cancel is not the focused default answer";
  EXPECT_FALSE(ok->is_default);

  ASSERT_TRUE(testsupport::xdotool(Desktop::display(), {"key", "Return"}));
  ASSERT_TRUE(a11ytest::wait_until([&] {
    for (auto& w : a11ytest::windows(a)) {
      if (a11ytest::reads(w.tree, "This cannot be undone."))
        return false;
    }
    return true;
  })) << "the confirmation stayed";
  // Had it answered OK, the withdrawal would have started before the page answered
  // anything else; the About tab's answer comes after it.
  ASSERT_TRUE(press_in(a, ATSPI_ROLE_PAGE_TAB, "About"));
  ASSERT_FALSE(wait_reads(a, ATSPI_ROLE_LANDMARK, kMainNav, "Read more").empty());
  EXPECT_FALSE(apptest::log_has(log_, "withdraw")) << read_all(log_);

  ASSERT_TRUE(a11ytest::wait_until([&] {
    return testsupport::focus_within(Desktop::display(),
                                     testsupport::toplevel_titled(Desktop::display(), "Brimcast"));
  }));
  expect_quit_keys_quit("main");
}

}  // namespace
