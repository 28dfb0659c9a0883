// The permission commands through the command table, with the desktop scripted: the
// mapping of the desktop's answer onto the stored value, the capture gate and
// listener start that follow it, the lifecycle event, the request flow and the
// settings targets' fallback. The real trust check runs against private X servers,
// beside a socket standing in for a Wayland compositor's.
#include "commands/permissions.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "capture/capture_handle.h"
#include "capture/tick.h"
#include "commands/table.h"
#include "db/app_db.h"
#include "lib.h"
#include "repos/settings.h"
#include "shell/testing/test_app.h"
#include "support/app_env.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/sql_probe.h"
#include "support/stand_in_compositor.h"
#include "support/wait_for.h"
#include "support/xvfb.h"
#include "tray/tray_icon.h"
#include "util/log.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shell::ReplyValue;
using shell::testing::Op;
using shell::testing::TestApp;

// What the scripted desktop answers, and what it was asked to do.
struct Desktop {
  std::atomic<bool> trusted{false};
  std::set<std::string> missing_programs;  // argv[0]s that cannot be started
  std::vector<std::vector<std::string>> start_attempts;
  std::atomic<int> listens{0};

  // The listener blocks until released, as the real one does while it runs, or
  // until it is ended as a display that goes away ends it.
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  std::optional<std::string> end_reason;
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  void end_listener(std::string reason) {
    std::lock_guard lock(mu);
    end_reason = std::move(reason);
    cv.notify_all();
  }
};

commands::permissions::Platform scripted(std::shared_ptr<Desktop> d) {
  commands::permissions::Platform p;
  p.is_trusted = [d] { return d->trusted.load(); };
  p.start_program = [d](const std::vector<std::string>& argv) -> util::Result<void, std::string> {
    d->start_attempts.push_back(argv);
    if (d->missing_programs.count(argv.at(0)))
      return util::unexpected(std::string("No such file or directory"));
    return {};
  };
  p.listen = [d](tapline::ListenerCallback) -> util::Result<void, std::string> {
    d->listens++;
    std::unique_lock lock(d->mu);
    d->cv.wait(lock, [&] { return d->released || d->end_reason; });
    if (d->end_reason) {
      return util::unexpected(*std::exchange(d->end_reason, std::nullopt));
    }
    return {};
  };
  return p;
}

// Collects the "onboarding" log lines written while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    sink_->set_pattern("%v");
    util::logger("onboarding").sinks().push_back(sink_);
  }
  ~LogCapture() { util::logger("onboarding").sinks().pop_back(); }
  std::string text() const { return out_.str(); }
  int count(const std::string& line) const {
    int n = 0;
    const std::string all = out_.str();
    for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
      ++n;
    return n;
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

class Permissions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = app_.app_data_dir();
    ASSERT_TRUE(dir);
    auto opened = db::AppDb::open(*dir, clock_);
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_ = *opened;
    app_.manage<db::AppDb>(db_);
    app_.manage<commands::permissions::Platform>(
        std::make_shared<commands::permissions::Platform>(scripted(desktop_)));
    commands::install_dispatcher(
        app_, [](std::function<void()> task) { std::thread(std::move(task)).detach(); });
    ASSERT_TRUE(tray::setup_tray(app_, db_));
  }
  void TearDown() override {
    desktop_->release();
    // A started listener thread ends once released; wait so it never outlives us.
    if (handle_) {
      testsupport::wait_for([&] { return !handle_->listener_started->load(); });
    }
  }

  void manage_capture(bool allowed) {
    handle_ = std::make_shared<capture::CaptureHandle>(capture::CaptureHandle::create(clock_));
    handle_->allowed->store(allowed);
    ASSERT_TRUE(app_.manage<capture::CaptureHandle>(handle_));
  }
  void store(const std::string& key, const std::string& value) {
    ASSERT_TRUE(repos::settings::set_setting(*db_, key, value).has_value());
  }
  std::string stored(const std::string& key = "accessibility_permission") {
    auto v = repos::settings::get_setting_or_default(*db_, key);
    EXPECT_TRUE(v.has_value());
    return v ? *v : "";
  }
  json value_of(const std::string& cmd) {
    ReplyValue r = app_.invoke(cmd);
    EXPECT_TRUE(r.ok) << cmd << ": " << r.error;
    return r.value;
  }
  std::string error_of(const std::string& cmd) {
    ReplyValue r = app_.invoke(cmd);
    EXPECT_FALSE(r.ok) << cmd << " answered " << r.value.dump();
    return r.error;
  }
  std::string tooltip() { return app_.tray_state("brimcast-tray")->tooltip; }
  // The lifecycle records sent to every window so far.
  std::vector<json> lifecycle_events() {
    std::vector<json> out;
    for (const auto& e : app_.events()) {
      if (e.name == "app://lifecycle-updated") {
        EXPECT_EQ(e.target, std::nullopt);
        out.push_back(e.payload);
      }
    }
    return out;
  }

  testsupport::IsolatedUserDirs dirs_;
  testsupport::FakeClock clock_{1'700'000'030};
  TestApp app_{brimcast::make_shell_config({})};
  std::shared_ptr<db::AppDb> db_;
  std::shared_ptr<Desktop> desktop_ = std::make_shared<Desktop>();
  std::shared_ptr<capture::CaptureHandle> handle_;
};

TEST_F(Permissions, RefreshMapsTheDesktopsAnswerOntoTheStoredValue) {
  struct Case {
    bool trusted;
    std::string previous;
    std::string mapped;
  };
  const Case cases[] = {
      {true, "never", "granted"}, {true, "denied", "granted"},  {true, "granted", "granted"},
      {true, "bogus", "granted"}, {false, "granted", "denied"}, {false, "denied", "denied"},
      {false, "never", "never"},  {false, "Granted", "never"},  {false, "denied ", "never"},
      {false, "", "never"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.trusted ? "trusted" : "not trusted") + ", previous \"" + c.previous +
                 "\"");
    store("accessibility_permission", c.previous);
    desktop_->trusted = c.trusted;
    app_.clear_events();
    EXPECT_EQ(value_of("refresh_permissions"), json({{"accessibilityPermission", c.mapped}}));
    EXPECT_EQ(stored(), c.mapped);
    auto events = lifecycle_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["accessibilityPermission"], c.mapped);
  }
  EXPECT_TRUE(desktop_->start_attempts.empty()) << "a refresh never opens the settings";
}

TEST_F(Permissions, RefreshStoresTheValueEveryTime) {
  store("accessibility_permission", "never");
  auto written_at = [&] {
    auto conn = db_->lock();
    auto st =
        conn->prepare("SELECT updated_at_utc FROM settings WHERE key = 'accessibility_permission'");
    auto row = st->next();
    return *(*row)->get_int64(0);
  };
  const int64_t before = written_at();
  clock_.advance(90s);
  EXPECT_EQ(value_of("refresh_permissions"), json({{"accessibilityPermission", "never"}}));
  EXPECT_EQ(written_at(), before + 90);
}

TEST_F(Permissions, LosingTrustDeniesAndClosesTheGate) {
  store("onboarding_complete", "true");
  store("accessibility_permission", "granted");
  manage_capture(true);
  desktop_->trusted = false;

  EXPECT_EQ(value_of("refresh_permissions"), json({{"accessibilityPermission", "denied"}}));
  EXPECT_EQ(stored(), "denied");
  EXPECT_FALSE(handle_->allowed->load());
  auto events = lifecycle_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["trayState"], "permission");
  EXPECT_EQ(tooltip(), "Brimcast \u2014 accessibility permission needed");
  EXPECT_EQ(desktop_->listens.load(), 0);
}

TEST_F(Permissions, TrustStartsTheListenerOnceAndOpensTheGate) {
  store("onboarding_complete", "true");
  manage_capture(false);
  desktop_->trusted = true;
  LogCapture log;

  EXPECT_EQ(value_of("refresh_permissions"), json({{"accessibilityPermission", "granted"}}));
  EXPECT_TRUE(handle_->allowed->load());
  EXPECT_TRUE(handle_->listener_started->load());
  EXPECT_EQ(value_of("refresh_permissions"), json({{"accessibilityPermission", "granted"}}));

  testsupport::wait_for([&] { return desktop_->listens.load() != 0; });
  EXPECT_EQ(desktop_->listens.load(), 1);
  EXPECT_EQ(log.count("[onboarding] permissions.refresh: listener started\n"), 1);
  EXPECT_EQ(log.count("[onboarding] permissions.refresh_cmd: done a11y=granted\n"), 2);
  EXPECT_EQ(lifecycle_events().back()["trayState"], "active");
  EXPECT_EQ(tooltip(), "Brimcast \u2014 tracking active");
}

TEST_F(Permissions, PausedTrackingKeepsTheGateClosedWhileTrusted) {
  store("onboarding_complete", "true");
  store("tracking_paused", "true");
  manage_capture(true);
  desktop_->trusted = true;

  EXPECT_EQ(value_of("refresh_permissions"), json({{"accessibilityPermission", "granted"}}));
  EXPECT_FALSE(handle_->allowed->load());
  EXPECT_FALSE(handle_->listener_started->load());
}

TEST_F(Permissions, RefreshLogsItsSteps) {
  LogCapture log;
  value_of("refresh_permissions");
  const std::string text = log.text();
  const std::string expected[] = {
      "[onboarding] permissions.refresh_cmd: invoke\n",
      "[onboarding] permissions.refresh: start\n",
      "[onboarding] permissions.refresh: accessibility os_granted=false db_previous=never "
      "db_mapped=never\n",
      "[onboarding] lifecycle.emit: app://lifecycle-updated\n",
      "[onboarding] permissions.refresh_cmd: done a11y=never\n",
  };
  size_t at = 0;
  for (const auto& line : expected) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "in:\n" << text;
    at = found + line.size();
  }
}

TEST_F(Permissions, AMissingCaptureStateFailsOnceCaptureIsPermitted) {
  store("onboarding_complete", "true");
  desktop_->trusted = true;

  EXPECT_EQ(error_of("refresh_permissions"), "capture handle not initialized");
  EXPECT_EQ(stored(), "granted") << "the value stored before the failure stays stored";
  EXPECT_TRUE(lifecycle_events().empty());
  EXPECT_EQ(error_of("check_accessibility_permission"), "capture handle not initialized");
  EXPECT_EQ(error_of("request_accessibility_permission"), "capture handle not initialized");
}

TEST_F(Permissions, ALifecycleFailureEndsTheRefreshBeforeTheGate) {
  store("onboarding_complete", "true");
  store("accessibility_permission", "granted");
  manage_capture(true);
  app_.fail(Op::Emit, "main window gone");

  EXPECT_EQ(error_of("refresh_permissions"), "main window gone");
  EXPECT_EQ(stored(), "denied");
  EXPECT_FALSE(handle_->allowed->load()) << "the gate closes as soon as the loss is stored";
}

TEST_F(Permissions, TheTrayFollowsEveryBranchAndItsFailureIsReported) {
  store("onboarding_complete", "true");
  manage_capture(false);
  desktop_->trusted = true;
  EXPECT_EQ(value_of("request_accessibility_permission"), json("granted"));
  EXPECT_EQ(tooltip(), "Brimcast \u2014 tracking active");

  desktop_->trusted = false;
  EXPECT_EQ(value_of("request_accessibility_permission"), json("denied"));
  EXPECT_EQ(tooltip(), "Brimcast \u2014 accessibility permission needed");

  app_.fail(Op::SetTooltip, "tray host gone", "", -1);
  for (const char* cmd : {"refresh_permissions", "request_accessibility_permission"})
    EXPECT_EQ(error_of(cmd), "tray host gone") << cmd;
}

TEST_F(Permissions, ADatabaseErrorEndsTheCommand) {
  {
    auto conn = db_->lock();
    ASSERT_TRUE(conn->execute_batch("DROP TABLE settings"));
  }
  const std::string error = error_of("refresh_permissions");
  EXPECT_NE(error.find("settings"), std::string::npos) << error;
  EXPECT_TRUE(lifecycle_events().empty());
}

TEST_F(Permissions, CheckAnswersTheDesktopAndChangesNothingElse) {
  store("accessibility_permission", "granted");
  manage_capture(true);
  LogCapture log;

  desktop_->trusted = false;
  EXPECT_EQ(value_of("check_accessibility_permission"), json(false));
  EXPECT_EQ(stored(), "denied");
  desktop_->trusted = true;
  EXPECT_EQ(value_of("check_accessibility_permission"), json(true));
  EXPECT_EQ(stored(), "granted");

  EXPECT_TRUE(lifecycle_events().empty());
  // The flag follows only the change itself: onboarding is not complete, so the
  // stored loss of trust closed it, and nothing reopened it.
  EXPECT_FALSE(handle_->allowed->load());
  EXPECT_EQ(log.count("[onboarding] permissions.check_a11y: os_granted=false\n"), 1);
  EXPECT_EQ(log.count("[onboarding] permissions.check_a11y: os_granted=true\n"), 1);
}

TEST_F(Permissions, ARequestWhileNotTrustedDeniesAndOpensTheSettings) {
  store("onboarding_complete", "true");
  manage_capture(true);
  LogCapture log;

  EXPECT_EQ(value_of("request_accessibility_permission"), json("denied"));
  EXPECT_EQ(stored(), "denied");
  ASSERT_EQ(desktop_->start_attempts.size(), 1u);
  EXPECT_EQ(desktop_->start_attempts[0], commands::permissions::settings_targets().front());
  auto events = lifecycle_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["accessibilityPermission"], "denied");
  EXPECT_EQ(events[0]["trayState"], "permission");
  EXPECT_FALSE(handle_->allowed->load());

  const std::string text = log.text();
  for (const char* line : {
           "[onboarding] permissions.request_a11y: invoke\n",
           "[onboarding] permissions.request_a11y: prompting (db_previous=never)\n",
           "[onboarding] permissions.request_a11y: accessibility os_granted=false "
           "db_previous=never db_mapped=denied\n",
           "[onboarding] permissions.request_a11y: opening System Settings \u2192 Accessibility\n",
           "[onboarding] permissions.open_a11y_settings: opened\n",
           "[onboarding] permissions.request_a11y: done status=denied\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
  }
  // Refreshing afterwards keeps "denied": the user has been sent to the settings.
  EXPECT_EQ(value_of("refresh_permissions"), json({{"accessibilityPermission", "denied"}}));
}

TEST_F(Permissions, ARequestWhileTrustedGrantsWithoutOpeningTheSettings) {
  store("onboarding_complete", "true");
  manage_capture(false);
  desktop_->trusted = true;
  LogCapture log;

  EXPECT_EQ(value_of("request_accessibility_permission"), json("granted"));
  EXPECT_EQ(stored(), "granted");
  EXPECT_TRUE(desktop_->start_attempts.empty());
  EXPECT_EQ(lifecycle_events().size(), 1u);
  EXPECT_TRUE(handle_->allowed->load());
  EXPECT_EQ(log.count("[onboarding] permissions.request_a11y: already granted after refresh\n"), 1);
}

TEST_F(Permissions, ARequestStillDeniesWhenNoSettingsCanBeOpened) {
  for (const auto& target : commands::permissions::settings_targets())
    desktop_->missing_programs.insert(target.at(0));
  LogCapture log;

  EXPECT_EQ(value_of("request_accessibility_permission"), json("denied"));
  EXPECT_EQ(stored(), "denied");
  EXPECT_EQ(lifecycle_events().size(), 1u);
  EXPECT_EQ(log.count("[onboarding] permissions.request_a11y: open_accessibility_settings "
                      "failed: could not open accessibility settings\n"),
            1);
}

TEST_F(Permissions, OpenSettingsFallsBackInOrder) {
  const auto& targets = commands::permissions::settings_targets();
  ASSERT_GE(targets.size(), 2u);
  desktop_->missing_programs.insert(targets[0].at(0));
  LogCapture log;

  EXPECT_EQ(value_of("open_accessibility_settings"), json(nullptr));
  EXPECT_EQ(desktop_->start_attempts,
            (std::vector<std::vector<std::string>>{targets[0], targets[1]}));
  EXPECT_EQ(log.count("[onboarding] permissions.open_a11y_settings: trying url="), 2);
  EXPECT_EQ(log.count("[onboarding] permissions.open_a11y_settings: opened\n"), 1);
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(Permissions, OpenSettingsFailsWhenNoTargetStarts) {
  for (const auto& target : commands::permissions::settings_targets())
    desktop_->missing_programs.insert(target.at(0));
  LogCapture log;

  EXPECT_EQ(error_of("open_accessibility_settings"), "could not open accessibility settings");
  EXPECT_EQ(desktop_->start_attempts, commands::permissions::settings_targets());
  EXPECT_EQ(log.count("[onboarding] permissions.open_a11y_settings: all URLs failed\n"), 1);
}

// The listener's display goes away and comes back: access reads as missing at once
// and no minute is stored meanwhile; each tick asks the desktop again, and once it
// lets us listen, capture resumes with no command from the UI.
TEST_F(Permissions, AListenerThatEndsIsSeenAndRestartedByTheTick) {
  store("onboarding_complete", "true");
  desktop_->trusted = true;
  handle_ = std::make_shared<capture::CaptureHandle>(capture::CaptureHandle::create(clock_));
  handle_->watch = std::make_shared<const capture::ListenerWatch>(
      commands::permissions::listener_watch(app_, db_));
  ASSERT_TRUE(app_.manage<capture::CaptureHandle>(handle_));
  capture::TickContext tick{db_, *handle_, "dev-1", &clock_};
  auto rows = [&] {
    auto locked = db_->lock();
    return testsupport::query_one(locked.conn(), "SELECT COUNT(*) FROM features");
  };
  auto pump_until = [&](const std::function<bool()>& done) {
    return testsupport::wait_for([&] {
      app_.run_pending();
      return done();
    });
  };
  // What the store, the capture flags, the windows and the tray say of access now.
  auto expect_access = [&](const std::string& permission, bool capturing) {
    EXPECT_EQ(stored(), permission);
    EXPECT_EQ(handle_->listener_started->load(), capturing);
    EXPECT_EQ(handle_->allowed->load(), capturing);
    ASSERT_FALSE(lifecycle_events().empty());
    EXPECT_EQ(lifecycle_events().back()["trayState"], capturing ? "active" : "permission");
    EXPECT_EQ(tooltip(), capturing ? "Brimcast \u2014 tracking active"
                                   : "Brimcast \u2014 accessibility permission needed");
  };
  testsupport::LogCapture capture_log("brimcast_lib::capture");
  LogCapture log;

  EXPECT_EQ(value_of("refresh_permissions"), json({{"accessibilityPermission", "granted"}}));
  ASSERT_TRUE(pump_until([&] { return desktop_->listens.load() == 1; }));
  EXPECT_EQ(capture::run_capture_tick(tick).outcome, capture::TickOutcome::Stored);

  // The display goes away under the listener.
  app_.clear_events();
  desktop_->trusted = false;
  desktop_->end_listener("MissingDisplayError: lost the connection to the X display \":7\"");
  ASSERT_TRUE(pump_until([&] { return !lifecycle_events().empty(); }));
  expect_access("denied", false);
  EXPECT_EQ(capture_log.count("[warning] tapline listen exited: MissingDisplayError: lost the "
                              "connection to the X display \":7\""),
            1u);

  // Ticks while it is gone store nothing and start nothing.
  app_.clear_events();
  for (int minute = 1; minute <= 2; ++minute) {
    clock_.set_utc(1'700'000'030 + 60 * minute);
    EXPECT_EQ(capture::run_capture_tick(tick).outcome, capture::TickOutcome::NotPermitted);
    app_.run_pending();
  }
  EXPECT_EQ(rows(), "1");
  EXPECT_EQ(desktop_->listens.load(), 1);
  EXPECT_TRUE(lifecycle_events().empty());

  // The display is back: the next tick restarts the listener.
  desktop_->trusted = true;
  clock_.set_utc(1'700'000'030 + 60 * 3);
  (void)capture::run_capture_tick(tick);
  ASSERT_TRUE(pump_until([&] { return !lifecycle_events().empty(); }));
  ASSERT_TRUE(pump_until([&] { return desktop_->listens.load() == 2; }));
  expect_access("granted", true);
  EXPECT_EQ(log.count("[onboarding] permissions.listener_watch: the display offers RECORD: "
                      "listener started\n"),
            1);
  clock_.set_utc(1'700'000'030 + 60 * 4);
  EXPECT_EQ(capture::run_capture_tick(tick).outcome, capture::TickOutcome::Stored);
  // Running again, the listener is left alone.
  clock_.set_utc(1'700'000'030 + 60 * 5);
  (void)capture::run_capture_tick(tick);
  app_.run_pending();
  EXPECT_EQ(desktop_->listens.load(), 2);
}

// A listener that cannot be installed though the display offers RECORD is tried
// again by the next tick, never in a loop of its own.
TEST_F(Permissions, AListenerThatFailsAtOnceIsRetriedOncePerTick) {
  store("onboarding_complete", "true");
  store("accessibility_permission", "granted");
  desktop_->trusted = true;
  auto platform = app_.state<commands::permissions::Platform>();
  std::atomic<int> attempts{0};
  platform->listen = [&attempts](tapline::ListenerCallback) -> util::Result<void, std::string> {
    ++attempts;
    return util::unexpected(std::string("RecordContextError: cannot create the record context"));
  };
  handle_ = std::make_shared<capture::CaptureHandle>(capture::CaptureHandle::create(clock_));
  handle_->watch = std::make_shared<const capture::ListenerWatch>(
      commands::permissions::listener_watch(app_, db_));
  ASSERT_TRUE(app_.manage<capture::CaptureHandle>(handle_));
  capture::TickContext tick{db_, *handle_, "dev-1", &clock_};
  for (int n = 1; n <= 3; ++n) {
    (void)capture::run_capture_tick(tick);
    testsupport::wait_for([&] {
      app_.run_pending();
      return attempts.load() >= n && !handle_->listener_started->load();
    });
    // What the failure posted runs; it starts nothing more.
    for (int i = 0; i < 20; ++i) {
      app_.run_pending();
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(attempts.load(), n);
  }
}

TEST(PermissionsOnX11, TrustedExactlyWhenTheDisplayOffersRecord) {
  testsupport::ScopedEnv env;
  env.unset("DISPLAY");
  EXPECT_FALSE(commands::permissions::x_display_offers_record());

  env.set("DISPLAY", ":54321");  // nothing listens there
  EXPECT_FALSE(commands::permissions::x_display_offers_record());

  auto with_record = testsupport::Xvfb::start();
  ASSERT_TRUE(with_record) << with_record.error();
  env.set("DISPLAY", with_record->display());
  EXPECT_TRUE(commands::permissions::x_display_offers_record());

  auto without_record = testsupport::Xvfb::start({"-extension", "RECORD"});
  ASSERT_TRUE(without_record) << without_record.error();
  env.set("DISPLAY", without_record->display());
  EXPECT_FALSE(commands::permissions::x_display_offers_record());
}

// Xwayland offers RECORD, so the display alone would say "trusted"; the session
// says otherwise. A variable an X11 session kept from an earlier Wayland login
// names no socket and changes nothing.
TEST(PermissionsOnX11, AWaylandSessionIsNotTrustedThoughItsDisplayOffersRecord) {
  testsupport::IsolatedUserDirs dirs;
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  testsupport::StandInCompositor in_runtime(dirs.runtime / "wayland-1");
  testsupport::StandInCompositor elsewhere(dirs.root.path() / "compositor.sock");
  ASSERT_TRUE(in_runtime.listening() && elsewhere.listening());
  std::ofstream(dirs.runtime / "wayland-file") << "not a socket";

  struct Case {
    const char* what;
    const char* session_type;     // null: unset
    std::string wayland_display;  // empty: unset
    bool runtime_dir;
    bool trusted;
  };
  const Case cases[] = {
      {"an X11 session", "x11", "", true, true},
      {"no session type", nullptr, "", true, true},
      {"a Wayland session by its type", "wayland", "", true, false},
      {"the compositor's socket in the runtime folder", nullptr, "wayland-1", true, false},
      {"the socket named by its path", "tty", (dirs.root.path() / "compositor.sock").string(), true,
       false},
      {"a stale name in an X11 session", "x11", "wayland-0", true, true},
      {"a name that is no socket", "x11", "wayland-file", true, true},
      {"a name without a runtime folder", nullptr, "wayland-1", false, true},
  };
  testsupport::LogCapture log("brimcast_lib::commands::permissions");
  const auto trusted = commands::permissions::trust_check();
  for (const auto& c : cases) {
    testsupport::ScopedEnv env;
    env.set("DISPLAY", xvfb->display());
    c.session_type ? env.set("XDG_SESSION_TYPE", c.session_type) : env.unset("XDG_SESSION_TYPE");
    c.wayland_display.empty() ? env.unset("WAYLAND_DISPLAY")
                              : env.set("WAYLAND_DISPLAY", c.wayland_display);
    if (!c.runtime_dir)
      env.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(commands::permissions::wayland_session(), !c.trusted) << c.what;
    EXPECT_EQ(trusted(), c.trusted) << c.what;
  }
  // Why, once, however often the check is asked.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[warning] input access: this is a Wayland session; X11 "
                                     "RECORD sees only X clients' input"});
}

}  // namespace
