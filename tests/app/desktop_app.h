// What the tests of the real binary on the gtk back end share: the app's
// environment on the test's X server, an onboarded store to start from, and a
// wait on the app's standard error.
//
// One thread, like RunningApp.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "repos/settings.h"
#include "support/app_env.h"
#include "support/file_text.h"
#include "support/wait_for.h"

namespace apptest {

using testsupport::read_all;
using testsupport::wait_for;

// The environment of the app on the gtk back end on `display`. A process that ends
// normally lets the leak checker look at the caches GTK, fontconfig and WebKit keep
// for the process's lifetime; they are not ours, so it is told to pass over them
// (the suppressions file is written into the test's folder).
inline std::vector<std::string> gtk_app_env(const std::string& display,
                                            const testsupport::IsolatedUserDirs& dirs) {
  const fs::path suppressions = dirs.root.path() / "lsan.supp";
  std::ofstream(suppressions) << "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n"
                                 "leak:libwebkit2gtk-4.1.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n";
  // A session bus that is not there: without one GLib would autolaunch a bus on the
  // display for each app (and the web engine an accessibility bus on it), which on a
  // busy machine holds the first window's making up for a minute.
  return {"DISPLAY=" + display,
          "NO_AT_BRIDGE=1",
          "GDK_BACKEND=x11",
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dirs.root.path() / "no-session-bus").string(),
          "XDG_CACHE_HOME=" + (dirs.root.path() / "cache").string(),
          "LSAN_OPTIONS=suppressions=" + suppressions.string()};
}

// Seeds the store of `dirs` with these settings, so the app starts as an install
// that has them (an onboarded one, for instance).
inline void seed_settings(const testsupport::IsolatedUserDirs& dirs,
                          const std::vector<std::pair<const char*, const char*>>& settings) {
  auto db = db::AppDb::open(dirs.data / config::app_config().identifier);
  ASSERT_TRUE(db) << db.error().to_string();
  for (const auto& [key, value] : settings)
    ASSERT_TRUE(repos::settings::set_setting(**db, key, value)) << key;
}

// Onboarded with the input permission granted: the main window starts hidden.
inline void seed_onboarded(const testsupport::IsolatedUserDirs& dirs) {
  seed_settings(dirs, {{"onboarding_complete", "true"}, {"accessibility_permission", "granted"}});
}

// The app's standard error, which holds its log.
inline bool log_has(const fs::path& log, const std::string& text) {
  return read_all(log).find(text) != std::string::npos;
}

// Waits until the app's log holds `line`, the app ends or the timeout passes.
inline bool wait_for_log(RunningApp& app, const fs::path& log, const std::string& line,
                         std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!log_has(log, line) && std::chrono::steady_clock::now() < deadline &&
         !app.wait_exit(std::chrono::milliseconds(0))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return log_has(log, line);
}

}  // namespace apptest
