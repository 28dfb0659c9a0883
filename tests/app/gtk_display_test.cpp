// The real binary on the gtk back end when its X display misbehaves: the X server
// going away under it ends it in order, with one line that says so, and another
// program destroying one of its windows ends nothing — the window is made again
// when it is next needed. Waits are generous: they bound only a failing run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/running_app.h"
#include "support/app_env.h"
#include "support/file_text.h"
#include "support/focus_flood.h"
#include "support/tray_host.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::read_all;
using apptest::wait_for;
using testsupport::count_of;

constexpr const char* kStartupEmitted = "lifecycle.setup_main_window: emitted app://startup-mode";
constexpr const char* kStopped = "background work stopped, store closed";

// Killing the X server is what a user sees when an X session, a remote one or a
// nested server ends: the app logs it once, naming the display, shuts down as a
// quit does (the store closed, the socket for second launches removed) and ends
// with exit code 1; the next start finds the instance lock free. The same holds
// when events had come in just before the end and wait to be handled (here focus
// changes, whose handling asks the server for the pointer's state): none of them is
// handled on the dead display, where GTK would free what the lost answers never
// filled in.
void expect_a_lost_display_ends_the_app_in_order(bool focus_changing) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  const std::string display = xvfb->display();
  testsupport::IsolatedUserDirs dirs;
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=gtk"}, apptest::gtk_app_env(display, dirs), log);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(apptest::wait_for_log(app, log, kStartupEmitted, 60s)) << read_all(log);
  const fs::path socket = dirs.runtime / "com.brimcast.desktop.sock";
  ASSERT_TRUE(fs::exists(socket));

  std::optional<testsupport::FocusFlood> flood;
  if (focus_changing) {
    flood.emplace(display);
    ASSERT_TRUE(wait_for([&] { return flood->moves() > 1000; }, 30s)) << "the focus never moved";
  }
  xvfb->stop();
  flood.reset();
  ASSERT_TRUE(app.wait_exit(60s)) << "still running without its display\n" << read_all(log);
  EXPECT_TRUE(WIFEXITED(app.exit_status())) << "ended by signal " << WTERMSIG(app.exit_status());
  EXPECT_EQ(WEXITSTATUS(app.exit_status()), 1) << read_all(log);
  const std::string text = read_all(log);
  EXPECT_EQ(count_of(text, "[error] lost the connection to the X display " + display + ":"), 1)
      << text;
  EXPECT_EQ(count_of(text, kStopped), 1) << text;
  EXPECT_LT(text.find("lost the connection"), text.find(kStopped)) << text;
  EXPECT_FALSE(fs::exists(socket)) << "the socket for second launches stayed";

  // A new session: the next start is the running instance, not a second launch.
  auto next_server = testsupport::Xvfb::start();
  ASSERT_TRUE(next_server) << next_server.error();
  const fs::path next_log = dirs.root.path() / "next.log";
  apptest::RunningApp next({"--backend=gtk"}, apptest::gtk_app_env(next_server->display(), dirs),
                           next_log);
  ASSERT_TRUE(next.started());
  EXPECT_TRUE(apptest::wait_for_log(next, next_log, kStartupEmitted, 60s)) << read_all(next_log);
}

TEST(GtkDisplay, ALostDisplayEndsTheAppInOrder) {
  expect_a_lost_display_ends_the_app_in_order(false);
}

TEST(GtkDisplay, ALostDisplayEndsTheAppInOrderWithItsFocusEventsStillWaiting) {
  // Each kill lands at a different point of the flood: a few rounds make a
  // waiting event all but certain.
  for (int round = 0; round < 6 && !testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    expect_a_lost_display_ends_the_app_in_order(true);
  }
}

// Some window tools destroy another program's window outright (XDestroyWindow).
// The requests the app still had in flight for it fail; GTK's default would end
// the process on the first of them. The app logs each kind of error once and goes
// on, and the main window, gone, is made again the next time it is asked for.
TEST(GtkDisplay, AWindowAnotherProgramDestroysIsMadeAgainWhenNeeded) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  const std::string display = xvfb->display();
  testsupport::IsolatedUserDirs dirs;
  apptest::seed_onboarded(dirs);
  testsupport::TrayHost host(display);
  ASSERT_TRUE(host.started());
  const std::vector<std::string> env = apptest::gtk_app_env(display, dirs);
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=gtk"}, env, log);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(apptest::wait_for_log(app, log, "tray icon brimcast-tray docked", 60s))
      << read_all(log);
  auto main_windows = [&] { return testsupport::toplevels_of_size(display, 1280, 780); };
  auto second_launch = [&](const char* name) {
    apptest::RunningApp second({"--backend=gtk"}, env, dirs.root.path() / name);
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.wait_exit(30s));
  };

  second_launch("second.log");
  ASSERT_TRUE(wait_for([&] { return main_windows().size() == 1; })) << read_all(log);
  const unsigned long destroyed = main_windows().front().window;
  ASSERT_TRUE(testsupport::destroy_window(display, destroyed));
  ASSERT_TRUE(wait_for([&] {
    return apptest::log_has(log, "window main was destroyed by another program") ||
           app.wait_exit(0ms);
  })) << read_all(log);
  ASSERT_FALSE(app.wait_exit(0ms)) << "the app ended with status " << app.exit_status() << "\n"
                                   << read_all(log);

  second_launch("third.log");
  ASSERT_TRUE(wait_for([&] { return main_windows().size() == 1; })) << "no new main window\n"
                                                                    << read_all(log);
  EXPECT_NE(main_windows().front().window, destroyed);
  EXPECT_FALSE(app.wait_exit(0ms)) << read_all(log);
  // Each kind of error is told once, however many requests failed.
  const std::string text = read_all(log);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (const auto at = line.find("X error on display "); at != std::string::npos) {
      EXPECT_EQ(count_of(text, line.substr(at)), 1) << line;
    }
  }
}

}  // namespace
