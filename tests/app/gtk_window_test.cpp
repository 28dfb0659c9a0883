// The real binary on the gtk back end under a private Xvfb: the main window opens
// with the embedded UI served from the asset table, titled "Brimcast" with the
// app's class and icons, fits a small scaled screen, and after onboarding with a
// stored history it shows the dashboard with its load gauge. Where no tray host
// shows the icon it is the app itself, and a start that fails says so in a dialog.
// Screenshots are kept in build/test-artifacts/ to show them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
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
#include "shell/launcher.h"
#include "support/app_env.h"
#include "support/dialog_probe.h"
#include "support/tray_host.h"
#include "support/window_identity.h"
#include "support/work_area.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;

fs::path artifacts_dir() {
  const char* src = std::getenv("BRIMCAST_SOURCE_DIR");
  fs::path dir = (src ? fs::path(src) : fs::current_path()) / "build" / "test-artifacts";
  fs::create_directories(dir);
  return dir;
}

using apptest::read_all;
using apptest::wait_for;
using apptest::wait_for_log;

constexpr const char* kStartupEmitted = "lifecycle.setup_main_window: emitted app://startup-mode";

bool built_with_ui() {
  bool has_index = false;
  for (const auto& a : config::embedded_assets())
    has_index |= a.path == "/index.html";
  return has_index;
}

// Grabs the screen until the area `crop` ("WxH+X+Y") shows at least `min_colours`
// colours or the deadline passes; returns the number of colours last seen.
int grab_until_painted(const std::string& display, const fs::path& shot, const fs::path& scratch,
                       const std::string& crop, int min_colours,
                       std::chrono::steady_clock::time_point deadline) {
  int colours = 0;
  while (std::chrono::steady_clock::now() < deadline && colours < min_colours) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fs::remove(shot);
    const auto grab = shell::run_program(
        {"env", "DISPLAY=" + display, "import", "-window", "root", shot.string()});
    if (!grab.succeeded())
      return -1;
    const fs::path count = scratch / "colours.txt";
    const auto counted = shell::run_program(
        {"convert", shot.string(), "-crop", crop, "-format", "%k", "info:" + count.string()});
    if (!counted.succeeded())
      return -1;
    colours = std::atoi(read_all(count).c_str());
  }
  return colours;
}

// The number of pixels of `shot` within a few percent of `colour` ("#rrggbb").
long pixels_of_colour(const fs::path& shot, const fs::path& scratch, const std::string& colour) {
  const fs::path out = scratch / "pixels.txt";
  const auto r = shell::run_program({"convert", shot.string(), "-fuzz", "6%", "-fill", "black",
                                     "+opaque", colour, "-fill", "white", "-opaque", colour,
                                     "-format", "%[fx:round(mean*w*h)]", "info:" + out.string()});
  return r.succeeded() ? std::atol(read_all(out).c_str()) : -1;
}

TEST(GtkMainWindow, OpensTheMainWindowWithTheEmbeddedUi) {
  if (!built_with_ui())
    GTEST_SKIP() << "built without a UI";
  ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));

  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  testsupport::IsolatedUserDirs dirs;
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=gtk"}, apptest::gtk_app_env(xvfb->display(), dirs), log);
  ASSERT_TRUE(app.started());

  // Start-up created the window and told the page its mode.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  ASSERT_TRUE(wait_for_log(app, log, kStartupEmitted, std::chrono::seconds(60))) << read_all(log);
  const std::string text = read_all(log);
  EXPECT_NE(text.find("startup_mode=onboarding visible=true"), std::string::npos) << text;

  // The page from the embedded table paints the onboarding window (960 x 720 at the
  // top left of an otherwise black screen): wait until that area shows more than a
  // flat colour, and keep the picture.
  const fs::path shot = artifacts_dir() / "app_gtk_main_window.png";
  const int colours =
      grab_until_painted(xvfb->display(), shot, dirs.root.path(), "960x720+0+0", 16, deadline);
  ASSERT_GE(colours, 0) << "import or convert failed";
  EXPECT_GE(colours, 16) << "the main window stayed blank; see " << shot;

  // What the desktop reads to name the window and match it to the launcher entry.
  const auto mains = testsupport::toplevels_of_size(xvfb->display(), 960, 720);
  ASSERT_EQ(mains.size(), 1u);
  EXPECT_EQ(
      testsupport::window_identity(xvfb->display(), mains.front().window),
      (testsupport::WindowIdentity{
          "Brimcast", "Brimcast", "brimcast", "Brimcast", {{32, 32}, {128, 128}, {256, 256}}}));
  EXPECT_TRUE(fs::is_regular_file(dirs.data / "com.brimcast.desktop" / "brimcast.db"));
}

// A 1920 x 1080 screen at GDK_SCALE=2 less a panel of 40 pixels leaves a work area
// of 960 x 520 in the windows' scale, smaller than the main window wants before
// onboarding (960 x 720, at least 420 x 560) and after it (1280 x 780, at least
// 1280 x 640). Either way the window opens inside the work area, and its
// minimum size lets it stay there.
TEST(GtkMainWindow, FitsTheWorkAreaOfAScaledScreen) {
  if (!built_with_ui())
    GTEST_SKIP() << "built without a UI";
  struct Case {
    const char* mode;
    bool onboarded;
    testsupport::MinimumSize minimum;  // in the screen's pixels
  };
  const Case cases[] = {
      {"onboarding", false, {840, 1040}},
      {"silent", true, {1920, 1040}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto xvfb = testsupport::Xvfb::start({"-screen", "0", "1920x1080x24"});
    ASSERT_TRUE(xvfb) << xvfb.error();
    ASSERT_TRUE(testsupport::declare_work_area(xvfb->display(), 0, 40, 1920, 1040));
    testsupport::IsolatedUserDirs dirs;
    if (c.onboarded) {
      auto db = db::AppDb::open(dirs.data / "com.brimcast.desktop");
      ASSERT_TRUE(db) << db.error().to_string();
      ASSERT_TRUE(repos::settings::set_setting(**db, "onboarding_complete", "true"));
    }
    std::vector<std::string> env = apptest::gtk_app_env(xvfb->display(), dirs);
    env.push_back("GDK_SCALE=2");
    const fs::path log = dirs.root.path() / "stderr.log";
    apptest::RunningApp app({"--backend=gtk"}, env, log);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(wait_for_log(app, log, kStartupEmitted, std::chrono::seconds(60))) << read_all(log);
    EXPECT_NE(read_all(log).find(std::string("startup_mode=") + c.mode), std::string::npos);
    if (c.onboarded) {
      apptest::RunningApp second({"--backend=gtk"}, env, dirs.root.path() / "second.log");
      ASSERT_TRUE(second.started());
      ASSERT_TRUE(second.wait_exit(std::chrono::seconds(30)));
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<testsupport::ScreenRect> fitted;
    while ((fitted = testsupport::toplevels_of_size(xvfb->display(), 1920, 1040)).empty() &&
           std::chrono::steady_clock::now() < deadline && !app.wait_exit(std::chrono::seconds(0)))
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(fitted.size(), 1u) << "no window of the work area's size\n" << read_all(log);
    EXPECT_EQ(testsupport::minimum_size(xvfb->display(), fitted.front().window), c.minimum);
  }
}

// A start that fails is seen by a desktop user, who reads no standard error: the
// failure's text in a dialog of Brimcast's own, which keeps the process until it
// is closed; the process then ends as before, with the same line and status.
TEST(GtkMainWindow, AFailedStartShowsItsFailureInADialog) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  testsupport::IsolatedUserDirs dirs;
  fs::create_directories(dirs.data / "com.brimcast.desktop");
  std::ofstream(dirs.data / "com.brimcast.desktop" / "brimcast.db")
      << "not a database, and more than a header's worth of it: " << std::string(200, 'x');
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=gtk"}, apptest::gtk_app_env(xvfb->display(), dirs), log);
  ASSERT_TRUE(app.started());

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<unsigned long> dialogs;
  while ((dialogs = testsupport::mapped_windows_titled(xvfb->display(), "Brimcast")).empty() &&
         std::chrono::steady_clock::now() < deadline && !app.wait_exit(std::chrono::seconds(0)))
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(dialogs.size(), 1u) << "no dialog\n" << read_all(log);
  const unsigned long dialog = dialogs.front();
  const auto id = testsupport::window_identity(xvfb->display(), dialog);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->window_class, "Brimcast");
  EXPECT_FALSE(id->icon_sizes.empty()) << "the app's icon";
  EXPECT_FALSE(app.wait_exit(std::chrono::seconds(0))) << "the dialog keeps the process";
  // Nothing of the app runs on behind the dialog.
  EXPECT_NE(read_all(log).find("background work stopped, store closed"), std::string::npos)
      << read_all(log);

  // The line on standard error is the dialog's text: focused, the text offers
  // itself as the selection.
  std::string failure;
  {
    std::istringstream lines(read_all(log));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Failed to setup app: ", 0) == 0)
        failure = line;
  }
  ASSERT_NE(failure.find("error encountered during setup hook: "), std::string::npos)
      << read_all(log);
  std::optional<std::string> shown;
  while (shown != failure && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(testsupport::xdotool(xvfb->display(),
                                     {"windowfocus", std::to_string(dialog), "key", "Tab"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shown = testsupport::primary_selection(xvfb->display(), std::chrono::seconds(5));
  }
  EXPECT_EQ(shown, failure);

  ASSERT_TRUE(testsupport::request_close(xvfb->display(), dialog));
  ASSERT_TRUE(app.wait_exit(std::chrono::seconds(30))) << "closing the dialog ends the process";
  EXPECT_TRUE(WIFEXITED(app.exit_status()));
  EXPECT_EQ(WEXITSTATUS(app.exit_status()), 101) << read_all(log);
}

// Every folder below `root` whose modes are not `mode`, with its modes.
std::vector<std::string> folders_not_of_mode(const fs::path& root, int mode) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory() && !e.is_symlink() && testsupport::mode_of(e.path()) != mode)
      out.push_back(e.path().string() + " " + fmt::format("{:o}", testsupport::mode_of(e.path())));
  }
  return out;
}

// WebKit makes the page's storage and cache folders itself while it runs.
TEST(GtkMainWindow, TheWebViewsDataIsPrivateToTheUser) {
  if (!built_with_ui())
    GTEST_SKIP() << "built without a UI";
  testsupport::ScopedUmask umask(022);
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  testsupport::IsolatedUserDirs dirs;
  const fs::path data = dirs.data / "com.brimcast.desktop";
  const fs::path webview = data / "webview";
  const fs::path local_storage = webview / "localstorage";
  // Lets the web view write what it writes at start, page storage included.
  auto run_until_stored = [&](const std::string& name) {
    const fs::path log = dirs.root.path() / (name + ".log");
    apptest::RunningApp app({"--backend=gtk"}, apptest::gtk_app_env(xvfb->display(), dirs), log);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(wait_for_log(app, log, kStartupEmitted, std::chrono::seconds(60))) << read_all(log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(local_storage) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(fs::exists(local_storage)) << "the page stored nothing\n" << read_all(log);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(folders_not_of_mode(webview, 0700), std::vector<std::string>{});
    EXPECT_EQ(read_all(log).find("could not make"), std::string::npos) << read_all(log);
  };

  run_until_stored("first");
  EXPECT_EQ(testsupport::mode_of(data), 0700);
  EXPECT_EQ(testsupport::mode_of(data / "brimcast.db"), 0600);
  EXPECT_EQ(testsupport::mode_of(dirs.config / "com.brimcast.desktop"), 0700);
  EXPECT_EQ(testsupport::mode_of(dirs.config / "com.brimcast.desktop" / "device.json"), 0600);

  // What an older build left open is narrowed at the next start.
  for (const auto& e : fs::recursive_directory_iterator(webview)) {
    if (e.is_directory())
      fs::permissions(e.path(), static_cast<fs::perms>(0755), fs::perm_options::replace);
  }
  fs::create_directories(webview / "left-by-an-older-build" / "below");
  run_until_stored("second");
}

// The SQL that makes an onboarded install of 15 days with a scored last half hour.
std::string seeded_history_sql(int64_t now, int offset_minutes) {
  std::string sql = "BEGIN;";
  sql += fmt::format(
      "INSERT OR REPLACE INTO settings(key, value, updated_at_utc) VALUES "
      "('onboarding_complete', 'true', {0}), ('installed_at_utc', '{1}', {0});",
      now, now - 15 * 86'400);
  const int64_t minute = now / 60 * 60;
  for (int k = 1; k <= 30; ++k) {
    const int64_t t = minute - 60 * k;
    const std::time_t local_t = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&local_t, &local);
    sql += fmt::format(
        "INSERT INTO features(id, minute_start_utc, hour_of_day, day_of_week, utc_offset_minutes, "
        "active, backspace_rate, median_iki, cv_iki, log_jerk, dc_per_click, idle_ratio) VALUES "
        "('seed-{0}', {1}, {2}, {3}, {4}, 1, 0.05, 240000, 0.5, 2.0, 0.1, 0.2);",
        k, t, local.tm_hour, (local.tm_wday + 6) % 7, offset_minutes);
    // Fuel 30 is level 3: a load score of 2, drawn right of the gauge's middle.
    sql += fmt::format(
        "INSERT INTO composite(minute_start_utc, composite_z, composite_z_global, confidence, "
        "fuel_raw, fuel_smoothed) VALUES ({}, 0.8, 0.8, 1.0, 30, 30);",
        t);
  }
  return sql + "COMMIT;";
}

TEST(GtkMainWindow, ShowsTheDashboardGaugeOfAnOnboardedInstall) {
  if (!built_with_ui())
    GTEST_SKIP() << "built without a UI";
  ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));

  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  testsupport::IsolatedUserDirs dirs;
  const fs::path db = dirs.data / "com.brimcast.desktop" / "brimcast.db";
  {
    // A first start creates the store; it is seeded while the app is down.
    const fs::path first_log = dirs.root.path() / "first.log";
    apptest::RunningApp first({"--backend=loopback"}, {}, first_log);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(wait_for_log(first, first_log, kStartupEmitted, std::chrono::seconds(60)))
        << read_all(first_log);
  }
  ASSERT_TRUE(fs::is_regular_file(db));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const auto seeded = shell::run_program(
      {"sqlite3", db.string(),
       seeded_history_sql(static_cast<int64_t>(now), static_cast<int>(local.tm_gmtoff / 60))});
  ASSERT_TRUE(seeded.succeeded()) << seeded.start_error;

  const std::vector<std::string> env = apptest::gtk_app_env(xvfb->display(), dirs);
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=gtk"}, env, log);
  ASSERT_TRUE(app.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  ASSERT_TRUE(wait_for_log(app, log, kStartupEmitted, std::chrono::seconds(60))) << read_all(log);
  ASSERT_NE(read_all(log).find("onboarded=true"), std::string::npos) << read_all(log);

  // An onboarded install starts hidden; a second launch brings the dashboard up.
  {
    apptest::RunningApp second({"--backend=gtk"}, env, dirs.root.path() / "second.log");
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.wait_exit(std::chrono::seconds(30)));
  }

  // Wait for the dashboard to paint (1280 x 780), then for the gauge's arc: its
  // gradient passes through the Medium band colour, which nothing else there uses.
  const fs::path shot = artifacts_dir() / "app_gtk_dashboard.png";
  long gauge_pixels = 0;
  while (std::chrono::steady_clock::now() < deadline && gauge_pixels < 200) {
    ASSERT_GE(
        grab_until_painted(xvfb->display(), shot, dirs.root.path(), "1280x780+0+0", 32, deadline),
        0);
    gauge_pixels = pixels_of_colour(shot, dirs.root.path(), "#28d396");
  }
  EXPECT_GE(gauge_pixels, 200) << "no load gauge on the dashboard; see " << shot << "\n"
                               << read_all(log);
}

// The main window of an onboarded install, on screen.
std::vector<testsupport::ScreenRect> main_windows(const std::string& display) {
  return testsupport::toplevels_of_size(display, 1280, 780);
}

constexpr const char* kShownForLackOfTray =
    "no tray host on this desktop: showing the main window; closing it quits";
constexpr const char* kStopped = "background work stopped, store closed";

// On a desktop without a tray host (GNOME, a Wayland session) the main window is the
// app: an onboarded start shows it, and closing it quits with the orderly shutdown
// instead of leaving a process with no window.
TEST(GtkMainWindow, WithoutATrayHostTheMainWindowIsTheApp) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  testsupport::IsolatedUserDirs dirs;
  apptest::seed_onboarded(dirs);
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=gtk"}, apptest::gtk_app_env(xvfb->display(), dirs), log);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(wait_for_log(app, log, kShownForLackOfTray, std::chrono::seconds(60)))
      << read_all(log);
  ASSERT_TRUE(wait_for([&] { return main_windows(xvfb->display()).size() == 1; })) << read_all(log);

  ASSERT_TRUE(testsupport::request_close(xvfb->display(), main_windows(xvfb->display())[0].window));
  ASSERT_TRUE(app.wait_exit(std::chrono::seconds(60))) << "still running\n" << read_all(log);
  EXPECT_TRUE(WIFEXITED(app.exit_status()));
  EXPECT_EQ(WEXITSTATUS(app.exit_status()), 0) << read_all(log);
  EXPECT_TRUE(apptest::log_has(log, kStopped)) << read_all(log);
}

// A tray host that comes later takes over: once the icon docks, closing the main
// window hides it and the app runs on in the tray; when the host goes away the
// window comes back, and closing it then quits.
TEST(GtkMainWindow, ATrayHostThatComesAndGoesDecidesWhatClosingDoes) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  const std::string display = xvfb->display();
  testsupport::IsolatedUserDirs dirs;
  apptest::seed_onboarded(dirs);
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=gtk"}, apptest::gtk_app_env(display, dirs), log);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(wait_for([&] { return main_windows(display).size() == 1; })) << read_all(log);
  const unsigned long main = main_windows(display)[0].window;

  std::optional<testsupport::TrayHost> host(std::in_place, display);
  ASSERT_TRUE(host->started());
  ASSERT_TRUE(wait_for([&] { return apptest::log_has(log, "tray icon brimcast-tray docked"); }))
      << read_all(log);
  ASSERT_TRUE(testsupport::request_close(display, main));
  ASSERT_TRUE(wait_for([&] { return main_windows(display).empty(); })) << read_all(log);

  host->kill();
  ASSERT_TRUE(wait_for([&] { return main_windows(display).size() == 1; }))
      << "the window stayed hidden (or the app quit)\n"
      << read_all(log);
  EXPECT_EQ(main_windows(display)[0].window, main);
  EXPECT_FALSE(apptest::log_has(log, kStopped)) << "closing quit while the icon was docked";

  ASSERT_TRUE(testsupport::request_close(display, main));
  ASSERT_TRUE(app.wait_exit(std::chrono::seconds(60))) << "still running\n" << read_all(log);
  EXPECT_EQ(WEXITSTATUS(app.exit_status()), 0) << read_all(log);
}

}  // namespace
