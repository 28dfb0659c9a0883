// Onboarding completion, launch at login and the tracking pause through the
// command table, on the shell's test double with a real settings store and a real
// XDG autostart entry in an isolated XDG_CONFIG_HOME. The login item is made to
// fail the way it fails for real: a regular file where the autostart folder belongs.
#include "commands/lifecycle_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "capture/capture_handle.h"
#include "commands/args.h"
#include "commands/permissions.h"
#include "commands/table.h"
#include "db/app_db.h"
#include "lib.h"
#include "repos/settings.h"
#include "shell/testing/test_app.h"
#include "support/app_env.h"
#include "support/wait_for.h"
#include "tray/tray_icon.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using shell::testing::Op;
using shell::testing::TestApp;

class LifecycleSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = app_.app_data_dir();
    ASSERT_TRUE(dir);
    auto opened = db::AppDb::open(*dir);
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_ = *opened;
    app_.manage<db::AppDb>(db_);
    auto platform = std::make_shared<commands::permissions::Platform>();
    platform->is_trusted = [] { return true; };
    platform->start_program =
        [](const std::vector<std::string>&) -> util::Result<void, std::string> { return {}; };
    platform->listen = [this](tapline::ListenerCallback) -> util::Result<void, std::string> {
      listens_++;
      return {};
    };
    app_.manage<commands::permissions::Platform>(platform);
    handle_ = std::make_shared<capture::CaptureHandle>(capture::CaptureHandle::create());
    app_.manage<capture::CaptureHandle>(handle_);
    commands::install_dispatcher(app_, [](std::function<void()> task) { task(); });
    shell::WindowOptions main;
    main.label = "main";
    ASSERT_TRUE(app_.create_window(main));
    ASSERT_TRUE(tray::setup_tray(app_, db_));
  }
  void TearDown() override {
    testsupport::wait_for([&] { return !handle_->listener_started->load(); });
  }

  void store(const std::string& key, const std::string& value) {
    ASSERT_TRUE(repos::settings::set_setting(*db_, key, value).has_value());
  }
  std::string stored(const std::string& key) {
    auto v = repos::settings::get_setting_or_default(*db_, key);
    EXPECT_TRUE(v.has_value());
    return v ? *v : "";
  }
  shell::ReplyValue invoke(const std::string& cmd, json args) { return app_.invoke(cmd, args); }
  fs::path entry() { return dirs_.config / "autostart" / "com.brimcast.desktop.desktop"; }
  // The autostart folder cannot be made: a regular file stands in its place.
  void block_autostart_folder() {
    fs::remove_all(dirs_.config / "autostart");
    std::ofstream(dirs_.config / "autostart") << "not a folder";
  }
  std::vector<json> lifecycle_events() {
    std::vector<json> out;
    for (const auto& e : app_.events())
      if (e.name == "app://lifecycle-updated")
        out.push_back(e.payload);
    return out;
  }
  // The listener runs on its own thread: wait (generously) until it has run.
  int listens_after_start(int expected) {
    testsupport::wait_for([&] { return listens_.load() >= expected; });
    return listens_.load();
  }
  std::string tooltip() { return app_.tray_state("brimcast-tray")->tooltip; }

  testsupport::IsolatedUserDirs dirs_;
  TestApp app_{brimcast::make_shell_config({})};
  std::shared_ptr<db::AppDb> db_;
  std::shared_ptr<capture::CaptureHandle> handle_;
  std::atomic<int> listens_{0};
};

TEST_F(LifecycleSettings, OnboardingIsRefusedWithoutAccessThenWithoutLaunchAtLogin) {
  struct Case {
    const char* access;
    const char* launch;
    std::string_view error;
  } cases[] = {
      {"denied", "false", commands::lifecycle_settings::kNeedsAccessibility},
      {"never", "true", commands::lifecycle_settings::kNeedsAccessibility},
      {"granted", "false", commands::lifecycle_settings::kNeedsLaunchOnLogin},
  };
  for (const auto& c : cases) {
    store("accessibility_permission", c.access);
    store("launch_on_login", c.launch);
    auto r = invoke("set_onboarding_complete", {{"value", true}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error) << c.access << " " << c.launch;
    EXPECT_EQ(stored("onboarding_complete"), "false");
  }
  EXPECT_TRUE(lifecycle_events().empty());
  EXPECT_FALSE(fs::exists(entry())) << "a refusal writes nothing";
}

TEST_F(LifecycleSettings, CompletingOnboardingEnablesTheLoginItemAndStartsCapture) {
  store("accessibility_permission", "granted");
  store("launch_on_login", "true");
  auto r = invoke("set_onboarding_complete", {{"value", true}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json(nullptr));
  EXPECT_EQ(stored("onboarding_complete"), "true");
  EXPECT_TRUE(fs::is_regular_file(entry()));
  EXPECT_TRUE(handle_->allowed->load());
  EXPECT_EQ(listens_after_start(1), 1);
  auto events = lifecycle_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["onboardingComplete"], true);

  // Undoing it checks nothing, closes the gate and syncs the login item again.
  store("launch_on_login", "false");
  r = invoke("set_onboarding_complete", {{"value", false}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(stored("onboarding_complete"), "false");
  EXPECT_FALSE(handle_->allowed->load());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(lifecycle_events().size(), 2u);
}

TEST_F(LifecycleSettings, ALoginItemFailureLeavesTheAppNotOnboarded) {
  store("accessibility_permission", "granted");
  store("launch_on_login", "true");
  block_autostart_folder();
  auto r = invoke("set_onboarding_complete", {{"value", true}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("autostart"), std::string::npos) << r.error;
  EXPECT_EQ(stored("onboarding_complete"), "false");
  EXPECT_FALSE(handle_->allowed->load());
  EXPECT_EQ(listens_.load(), 0);
}

TEST_F(LifecycleSettings, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
  auto r = invoke("set_launch_on_login", {{"enabled", true}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(stored("launch_on_login"), "true");
  ASSERT_TRUE(fs::is_regular_file(entry()));
  std::ifstream in(entry());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[Desktop Entry]"), std::string::npos);
  EXPECT_EQ(lifecycle_events().back()["launchOnLogin"], true);

  r = invoke("set_launch_on_login", {{"enabled", false}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(stored("launch_on_login"), "false");
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(lifecycle_events().back()["launchOnLogin"], false);
}

TEST_F(LifecycleSettings, AFailedEnableStoresWhatTheEntryReallyIs) {
  for (const char* before : {"false", "true"}) {
    store("launch_on_login", before);
    block_autostart_folder();
    app_.clear_events();
    auto r = invoke("set_launch_on_login", {{"enabled", true}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Not a directory"), std::string::npos) << r.error;
    EXPECT_EQ(stored("launch_on_login"), "false") << "was " << before;
    auto events = lifecycle_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["launchOnLogin"], false);
  }
  // With no folder there is no entry: disabling succeeds.
  auto r = invoke("set_launch_on_login", {{"enabled", false}});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(stored("launch_on_login"), "false");
}

TEST_F(LifecycleSettings, StartUpRemovesAStaleEntryAndSurvivesAnUnusableFolder) {
  ASSERT_TRUE(app_.autostart().enable());
  store("launch_on_login", "false");
  ASSERT_TRUE(commands::lifecycle_settings::sync_launch_on_login_at_start(app_, *db_));
  EXPECT_FALSE(fs::exists(entry())) << "stale entry removed";

  store("launch_on_login", "true");
  ASSERT_TRUE(commands::lifecycle_settings::sync_launch_on_login_at_start(app_, *db_));
  EXPECT_TRUE(fs::exists(entry())) << "an entry removed elsewhere comes back";

  block_autostart_folder();
  auto started = commands::lifecycle_settings::sync_launch_on_login_at_start(app_, *db_);
  EXPECT_TRUE(started) << started.error();
  EXPECT_EQ(stored("launch_on_login"), "false") << "the real state is stored";
}

TEST_F(LifecycleSettings, PauseTakesABooleanOnly) {
  auto r = invoke("set_tracking_paused", {{"paused", "true"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error,
            commands::invalid_args_text("set_tracking_paused", "paused",
                                        "invalid type: string \"true\", expected a boolean"));
  EXPECT_EQ(stored("tracking_paused"), "false");
}

TEST_F(LifecycleSettings, PauseStopsCaptureAndChangesTheTooltipResumeStartsIt) {
  store("onboarding_complete", "true");
  store("accessibility_permission", "granted");
  handle_->allowed->store(true);
  ASSERT_TRUE(tray::update_tray_state(app_, *db_));
  ASSERT_EQ(tooltip(), "Brimcast \u2014 tracking active");

  auto r = invoke("set_tracking_paused", {{"paused", true}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json(true));
  EXPECT_FALSE(handle_->allowed->load());
  EXPECT_EQ(tooltip(), "Brimcast \u2014 tracking paused");
  EXPECT_EQ(lifecycle_events().back()["trayState"], "paused");
  EXPECT_EQ(listens_.load(), 0);

  r = invoke("set_tracking_paused", {{"paused", false}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, json(false));
  EXPECT_TRUE(handle_->allowed->load());
  EXPECT_EQ(tooltip(), "Brimcast \u2014 tracking active");
  EXPECT_EQ(listens_after_start(1), 1) << "resuming starts the listener";
}

TEST_F(LifecycleSettings, ATrayFailureCannotLeaveCaptureRunning) {
  store("onboarding_complete", "true");
  store("accessibility_permission", "granted");
  handle_->allowed->store(true);
  app_.fail(Op::SetTooltip, "tray host gone");
  auto r = invoke("set_tracking_paused", {{"paused", true}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "tray host gone");
  EXPECT_EQ(stored("tracking_paused"), "true");
  EXPECT_FALSE(handle_->allowed->load());
}

TEST_F(LifecycleSettings, MissingCaptureStateIsReported) {
  TestApp bare{brimcast::make_shell_config({})};
  bare.manage<db::AppDb>(db_);
  commands::install_dispatcher(bare, [](std::function<void()> task) { task(); });
  ASSERT_TRUE(tray::setup_tray(bare, db_));
  store("onboarding_complete", "true");
  store("accessibility_permission", "granted");
  auto r = bare.invoke("set_tracking_paused", {{"paused", false}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "capture handle not initialized");
}

}  // namespace
