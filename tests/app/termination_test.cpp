// The real binary told to end by the desktop session (SIGTERM at logout, SIGHUP,
// SIGINT) quits as "Quit Brimcast" does, on both back ends; and a thread that
// overflows its stack still leaves the crash marker for the next start.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/desktop_app.h"
#include "app/running_app.h"
#include "db/app_db.h"
#include "support/app_env.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using apptest::read_all;
using apptest::RunningApp;
using apptest::wait_for_log;
using nlohmann::json;

constexpr const char* kStoreClosed = "background work stopped, store closed";
constexpr const char* kIdentifier = "com.brimcast.desktop";

// Ended with code 0, the store closed on the way, and the single-instance socket
// gone; a fresh start then takes the lock as the primary instance.
void expect_orderly_end(RunningApp& app, const fs::path& log,
                        const testsupport::IsolatedUserDirs& dirs, const std::string& what) {
  ASSERT_TRUE(app.wait_exit(std::chrono::seconds(60))) << what;
  ASSERT_TRUE(WIFEXITED(app.exit_status())) << what << ": status " << app.exit_status();
  EXPECT_EQ(WEXITSTATUS(app.exit_status()), 0) << what;
  const std::string text = read_all(log);
  EXPECT_NE(text.find(kStoreClosed), std::string::npos) << what << "\n" << text;
  EXPECT_FALSE(fs::exists(dirs.runtime / (std::string(kIdentifier) + ".sock"))) << what;

  RunningApp again({"--backend=loopback"});
  ASSERT_TRUE(again.started()) << what;
  EXPECT_TRUE(apptest::parse_start_line(again.read_line(std::chrono::seconds(30)))) << what;
}

TEST(TerminationSignals, EachEndsTheLoopbackBackEndInOrder) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string what = std::string("signal ") + strsignal(sig);
    testsupport::IsolatedUserDirs dirs;
    const fs::path log = dirs.root.path() / "stderr.log";
    RunningApp app({"--backend=loopback"}, {}, log);
    ASSERT_TRUE(app.started()) << what;
    ASSERT_TRUE(apptest::parse_start_line(app.read_line(std::chrono::seconds(30)))) << what;
    ASSERT_EQ(::kill(app.pid(), sig), 0) << what;
    expect_orderly_end(app, log, dirs, what);
  }
}

// Invokes keep arriving while the shutdown runs: each one is answered or its
// connection refused or closed, none is left hanging, and the process still ends
// in order.
TEST(TerminationSignals, InvokesDuringTheShutdownAreAnsweredOrRefused) {
  testsupport::IsolatedUserDirs dirs;
  const fs::path log = dirs.root.path() / "stderr.log";
  RunningApp app({"--backend=loopback"}, {}, log);
  ASSERT_TRUE(app.started());
  auto started = apptest::parse_start_line(app.read_line(std::chrono::seconds(30)));
  ASSERT_TRUE(started);

  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, refused{0}, other{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      while (!stop.load()) {
        const json reply = apptest::invoke_loopback(*started, "get_lifecycle_state");
        if (!reply.is_object()) {
          ++other;  // a plain-text refusal of the server ("no answer" while it stops)
        } else if (reply.value("ok", false)) {
          ++answered;
        } else if (reply.value("error", std::string()).rfind("no answer", 0) == 0) {
          ++refused;  // the server has gone: connection refused or closed
        } else {
          ++other;  // an error text of the app: answered cleanly too
        }
      }
    });
  }
  while (answered.load() == 0 && !app.wait_exit(std::chrono::milliseconds(0))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  const bool ended = app.wait_exit(std::chrono::seconds(60));
  // Some attempts after the end are refused; then the clients stop.
  while (ended && refused.load() < 4) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop = true;
  for (auto& c : clients)
    c.join();
  ASSERT_TRUE(ended);
  EXPECT_GT(answered.load(), 0);
  EXPECT_TRUE(WIFEXITED(app.exit_status())) << app.exit_status();
  EXPECT_EQ(WEXITSTATUS(app.exit_status()), 0);
  EXPECT_NE(read_all(log).find(kStoreClosed), std::string::npos) << read_all(log);
}

// The hidden work folders of exports in `downloads`.
std::vector<fs::path> work_folders(const fs::path& downloads) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(downloads, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".brimcast-export-", 0) == 0)
      out.push_back(e.path());
  }
  return out;
}

// Two quick signals while a large store is exported: the second stops the wait
// for the export, never the store's close; the export's work folder, a full copy
// of the store, goes on the way out.
TEST(TerminationSignals, TwoSignalsDuringAnExportStillCloseTheStore) {
  testsupport::IsolatedUserDirs dirs;
  const fs::path downloads = dirs.home / "Downloads";
  fs::create_directories(downloads);
  {
    // Years of minutes: an export that takes a while.
    auto db = db::AppDb::open(dirs.data / kIdentifier);
    ASSERT_TRUE(db) << db.error().to_string();
    auto conn = (*db)->lock();
    ASSERT_TRUE(conn->execute_batch(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299999) "
        "INSERT INTO features (id, minute_start_utc, hour_of_day, day_of_week, "
        "utc_offset_minutes, active, backspace_rate, median_iki, cv_iki, log_jerk, "
        "dc_per_click, idle_ratio) "
        "SELECT printf('%08x-0000-4000-8000-%012x', i, i), 1500000000 + i * 60, (i / 60) % 24, "
        "(i / 1440) % 7, 0, 1, (i % 17) / 100.0, 150000 + (i * 7919) % 90000, "
        "(i % 13) / 10.0, 1 + (i % 29) / 10.0, (i % 5) / 2.0, (i % 11) / 20.0 FROM n"));
  }
  const fs::path log = dirs.root.path() / "stderr.log";
  RunningApp app({"--backend=loopback"}, {}, log);
  ASSERT_TRUE(app.started());
  const auto at = apptest::parse_start_line(app.read_line(std::chrono::seconds(30)));
  ASSERT_TRUE(at) << read_all(log);
  json reply;
  std::thread exporting([&] { reply = apptest::invoke_loopback(*at, "export_data"); });
  for (int i = 0; i < 3000 && work_folders(downloads).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(work_folders(downloads).empty()) << "the export never began: " << read_all(log);

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  expect_orderly_end(app, log, dirs, "two signals during an export");
  exporting.join();
  EXPECT_TRUE(work_folders(downloads).empty()) << read_all(log);
  EXPECT_NE(read_all(log).find("SIGTERM received again"), std::string::npos) << read_all(log);
  // Whatever the export had got to, nothing half-made is left: at most a whole archive.
  for (const auto& e : fs::directory_iterator(downloads))
    EXPECT_EQ(e.path().extension(), ".zip") << e.path();
}

TEST(TerminationSignals, SigtermEndsTheGtkBackEndInOrder) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  testsupport::IsolatedUserDirs dirs;
  const fs::path log = dirs.root.path() / "stderr.log";
  RunningApp app({"--backend=gtk"}, apptest::gtk_app_env(xvfb->display(), dirs), log);
  ASSERT_TRUE(app.started());
  // Start-up is done once the main window told the page its mode.
  ASSERT_TRUE(wait_for_log(app, log, "emitted app://startup-mode", std::chrono::seconds(60)))
      << read_all(log);
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  expect_orderly_end(app, log, dirs, "gtk back end");
}

// The sanitizer runtime of a test build gives every thread an alternate stack of
// its own; without it, the app's own stacks must carry the handler.
std::string asan_options_without_its_signal_stacks() {
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string options = given ? given : "";
  if (!options.empty())
    options += ":";
  return "ASAN_OPTIONS=" + options + "use_sigaltstack=0";
}

TEST(CrashMarker, AStackOverflowOnAnyThreadLeavesTheMarker) {
  for (const std::string thread : {"main", "tasks", "blocking", "server"}) {
    testsupport::IsolatedUserDirs dirs;
    const fs::path log = dirs.root.path() / "stderr.log";
    RunningApp app(
        {"--backend=loopback"},
        {"BRIMCAST_TEST_OVERFLOW_STACK=" + thread, asan_options_without_its_signal_stacks()}, log);
    ASSERT_TRUE(app.started()) << thread;
    if (thread == "server") {
      // The server thread overflows at its first connection.
      auto started = apptest::parse_start_line(app.read_line(std::chrono::seconds(30)));
      ASSERT_TRUE(started) << read_all(log);
      (void)apptest::invoke_loopback(*started, "get_lifecycle_state");
    }
    ASSERT_TRUE(app.wait_exit(std::chrono::seconds(60))) << thread;
    ASSERT_TRUE(WIFSIGNALED(app.exit_status())) << thread << ": " << read_all(log);
    EXPECT_EQ(WTERMSIG(app.exit_status()), SIGSEGV) << thread;
    const fs::path marker = dirs.data / kIdentifier / "native-crash.marker";
    std::ifstream in(marker);
    int sig = 0;
    in >> sig;
    EXPECT_EQ(sig, SIGSEGV) << thread << ": no marker at " << marker;
  }
}

}  // namespace
