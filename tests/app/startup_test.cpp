#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/capture_handle.h"
#include "capture/spawn.h"
#include "db/app_db.h"
#include "lib.h"
#include "lifecycle/shutdown.h"
#include "repos/settings.h"
#include "shell/testing/test_app.h"
#include "support/app_env.h"
#include "tray/popover.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::testing::EmittedEvent;
using shell::testing::Op;
using shell::testing::TestApp;

constexpr const char* kId = "com.brimcast.desktop";

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    brimcast::wire(app_, nullptr,
                   [](std::function<void()> task) { std::thread(std::move(task)).detach(); });
  }
  void TearDown() override { runtime_.reset(); }
  fs::path data_dir() const { return dirs_.data / kId; }
  fs::path config_dir() const { return dirs_.config / kId; }

  testsupport::IsolatedUserDirs dirs_;
  TestApp app_{brimcast::make_shell_config({"brimcast"})};
  // The setup hook on a runtime of the test's own; it stops before the app goes.
  std::unique_ptr<brimcast::Runtime> runtime_ = std::make_unique<brimcast::Runtime>(1, 1);
  shell::SetupHook setup_ = [this](shell::App& a) { return brimcast::setup(a, *runtime_); };
};

TEST_F(Startup, FirstStartCreatesStoreIdentityAndTheOnboardingWindow) {
  const shell::RunOutcome outcome = app_.run(setup_);
  ASSERT_FALSE(outcome.setup_error) << *outcome.setup_error;
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "brimcast.db"));
  EXPECT_TRUE(fs::is_regular_file(config_dir() / "device.json"));
  EXPECT_EQ(app_.window_labels(), std::vector<std::string>{"main"});
  EXPECT_TRUE(app_.window_state("main")->visible);
  EXPECT_EQ(
      app_.events(),
      (std::vector<EmittedEvent>{{std::nullopt, "app://startup-mode", {{"mode", "onboarding"}}}}));
  ASSERT_TRUE(app_.state<db::AppDb>());
  // Capture was started and registered its handle; the install time is recorded.
  ASSERT_TRUE(app_.state<capture::CaptureHandle>());
  EXPECT_FALSE(app_.state<capture::CaptureHandle>()->allowed->load());
  auto installed = repos::settings::get_setting(*app_.state<db::AppDb>(), "installed_at_utc");
  ASSERT_TRUE(installed);
  EXPECT_TRUE(installed->has_value());
  auto dashboard = app_.invoke("get_dashboard_state");
  ASSERT_TRUE(dashboard.ok) << dashboard.error;
  EXPECT_EQ(dashboard.value["syncStatus"], "never");

  // The dispatcher is in place and reaches the managed store.
  auto r = app_.invoke("get_lifecycle_state");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["onboardingComplete"], false);
  EXPECT_EQ(app_.invoke("nope").error, "Command nope not found");
}

TEST_F(Startup, AnOnboardedStartIsSilent) {
  {
    auto db = db::AppDb::open(data_dir());
    ASSERT_TRUE(db);
    ASSERT_TRUE(repos::settings::set_setting(**db, "onboarding_complete", "true"));
  }
  ASSERT_FALSE(app_.run(setup_).setup_error);
  EXPECT_FALSE(app_.window_state("main")->visible);
  EXPECT_EQ(app_.events().at(0).payload, (json{{"mode", "silent"}}));
}

// What runs when the loop ends, before a restart's exec: the tick stops, the
// runtime's threads are joined and the store is closed under its lock.
TEST_F(Startup, OrderlyShutdownStopsTheTickAndClosesTheStore) {
  app_.on_loop_end([this] { lifecycle::orderly_shutdown(app_, *runtime_); });
  ASSERT_FALSE(app_.run(setup_).setup_error);
  ASSERT_TRUE(app_.state<capture::TickStop>());
  EXPECT_TRUE(app_.state<capture::TickStop>()->requested());
  auto after = repos::settings::get_setting(*app_.state<db::AppDb>(), "installed_at_utc");
  ASSERT_FALSE(after);
  EXPECT_NE(after.error().to_string().find("the database is closed"), std::string::npos)
      << after.error().to_string();
  auto dashboard = app_.invoke("get_dashboard_state");
  EXPECT_FALSE(dashboard.ok);
  // The file is whole and opens again for the next start.
  EXPECT_TRUE(db::AppDb::open(data_dir()));
}

TEST_F(Startup, UnwritableDataFolderEndsStartUpBeforeAnythingElse) {
  fs::create_directories(dirs_.data);
  std::ofstream(data_dir()) << "a file where the folder belongs";
  const shell::RunOutcome outcome = app_.run(setup_);
  ASSERT_TRUE(outcome.setup_error);
  EXPECT_FALSE(outcome.setup_error->empty());
  EXPECT_EQ(shell::setup_failure_text(*outcome.setup_error),
            "Failed to setup app: error encountered during setup hook: " + *outcome.setup_error);
  EXPECT_TRUE(app_.window_labels().empty());
  EXPECT_TRUE(app_.events().empty());
  EXPECT_FALSE(fs::exists(config_dir() / "device.json"));
}

TEST_F(Startup, BadDeviceFileEndsStartUpAfterTheStoreWasSeeded) {
  fs::create_directories(config_dir());
  std::ofstream(config_dir() / "device.json") << "{not json";
  const shell::RunOutcome outcome = app_.run(setup_);
  ASSERT_TRUE(outcome.setup_error);
  EXPECT_TRUE(app_.window_labels().empty());
  // What the earlier step wrote stays.
  auto db = db::AppDb::open(data_dir());
  ASSERT_TRUE(db);
  auto v = repos::settings::get_setting(**db, "onboarding_complete");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, std::optional<std::string>("false"));
  std::ifstream in(config_dir() / "device.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json");
}

TEST_F(Startup, AWindowFailureEndsStartUp) {
  app_.fail(Op::CreateWindow, "cannot create window");
  const shell::RunOutcome outcome = app_.run(setup_);
  ASSERT_TRUE(outcome.setup_error);
  EXPECT_EQ(*outcome.setup_error, "cannot create window");
  EXPECT_TRUE(fs::is_regular_file(config_dir() / "device.json"));
}

TEST_F(Startup, TheTrayIconComesLastWithItsMenuAndTooltip) {
  ASSERT_FALSE(app_.run(setup_).setup_error);
  auto tray = app_.tray_state("brimcast-tray");
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "Brimcast \u2014 accessibility permission needed");
  ASSERT_TRUE(tray->icon);
  EXPECT_TRUE(tray->icon->as_template);
  EXPECT_EQ(tray->icon->png.substr(1, 3), "PNG");
  EXPECT_FALSE(tray->options.menu_on_left_click);
  std::vector<std::string> labels;
  for (const auto& item : tray->options.menu)
    labels.push_back(item.separator ? "---" : item.label);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Open dashboard", "Settings", "---", "Quit Brimcast"}));
  EXPECT_EQ(app_.operations().back(), "icon brimcast-tray") << "the image is applied again";
  EXPECT_EQ(app_.window_labels(), std::vector<std::string>{"main"}) << "no popover yet";
  ASSERT_TRUE(app_.state<tray::TrayPopoverState>());
}

TEST_F(Startup, AnUnusableAutostartFolderDoesNotStopStartUp) {
  {
    auto db = db::AppDb::open(data_dir());
    ASSERT_TRUE(db);
    ASSERT_TRUE(repos::settings::set_setting(**db, "launch_on_login", "true"));
  }
  std::ofstream(dirs_.config / "autostart") << "a file where the folder belongs";
  const shell::RunOutcome outcome = app_.run(setup_);
  ASSERT_FALSE(outcome.setup_error) << *outcome.setup_error;
  EXPECT_TRUE(app_.tray_state("brimcast-tray"));
  auto stored = repos::settings::get_setting(*app_.state<db::AppDb>(), "launch_on_login");
  ASSERT_TRUE(stored && stored->has_value());
  EXPECT_EQ(**stored, "false") << "what the login item really is";
}

TEST_F(Startup, ClosingMainHidesItEveryTime) {
  ASSERT_FALSE(app_.run(setup_).setup_error);
  app_.clear_events();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(app_.get_window("main")->show());
    EXPECT_TRUE(app_.request_close("main"));
    EXPECT_FALSE(app_.window_state("main")->visible);
    EXPECT_FALSE(app_.window_state("main")->closed);
  }
  EXPECT_EQ(app_.events(),
            (std::vector<EmittedEvent>{{std::nullopt, "app://main-window-hidden", nullptr},
                                       {std::nullopt, "app://main-window-hidden", nullptr}}));

  // A failed hide is only logged; the close stays prevented and nothing is sent.
  app_.clear_events();
  app_.fail(Op::Hide, "hide refused", "main");
  EXPECT_TRUE(app_.request_close("main"));
  EXPECT_TRUE(app_.events().empty());
  EXPECT_TRUE(app_.get_window("main"));
}

// Ctrl+Q in either window quits as the tray menu's "Quit Brimcast" does, with the
// icon docked (where closing the main window only hides it).
TEST_F(Startup, QuitKeysInAnyWindowQuitTheApp) {
  ASSERT_FALSE(app_.run(setup_).setup_error);
  shell::WindowOptions popover;
  popover.label = "tray-popover";
  ASSERT_TRUE(app_.create_window(popover));
  app_.send_window_event("main", shell::WindowEventKind::QuitRequested);
  EXPECT_EQ(app_.exit_requests(), std::vector<int>{0});
  app_.send_window_event("tray-popover", shell::WindowEventKind::QuitRequested);
  EXPECT_EQ(app_.exit_requests(), (std::vector<int>{0, 0}));
  EXPECT_FALSE(app_.window_state("main")->closed);
}

TEST_F(Startup, ThePopoverIsKeptAndOtherWindowsCloseNormally) {
  ASSERT_FALSE(app_.run(setup_).setup_error);
  for (const char* label : {"tray-popover", "other"}) {
    shell::WindowOptions o;
    o.label = label;
    o.visible = true;
    ASSERT_TRUE(app_.create_window(o));
  }
  app_.clear_events();
  EXPECT_TRUE(app_.request_close("tray-popover"));
  ASSERT_TRUE(app_.get_window("tray-popover"));
  EXPECT_FALSE(app_.window_state("tray-popover")->visible);
  EXPECT_FALSE(app_.request_close("other"));
  EXPECT_FALSE(app_.get_window("other"));
  EXPECT_TRUE(app_.events().empty());
}

// Where no tray host shows the icon, the main window is the app: an onboarded
// start shows it. A host that is there but has not docked the icon yet is waited for.
TEST(StartupWithoutATray, AnOnboardedStartShowsTheMainWindowWhenNoHostIsThere) {
  struct Case {
    shell::TrayDocking docking;
    bool shown;
  } cases[] = {{shell::TrayDocking::NoHost, true},
               {shell::TrayDocking::Pending, false},
               {shell::TrayDocking::Docked, false}};
  for (const auto& c : cases) {
    testsupport::IsolatedUserDirs dirs;
    {
      auto db = db::AppDb::open(dirs.data / kId);
      ASSERT_TRUE(db);
      ASSERT_TRUE(repos::settings::set_setting(**db, "onboarding_complete", "true"));
    }
    TestApp app{brimcast::make_shell_config({"brimcast"})};
    brimcast::wire(app, nullptr, [](std::function<void()> task) { task(); });
    app.set_tray_docking("brimcast-tray", c.docking);
    brimcast::Runtime runtime(1, 1);  // stops before the app goes
    ASSERT_FALSE(app.run([&](shell::App& a) { return brimcast::setup(a, runtime); }).setup_error);
    EXPECT_EQ(app.window_state("main")->visible, c.shown) << static_cast<int>(c.docking);
  }
}

// While no icon is docked nothing leads back to a hidden main window: closing it
// quits, with the loop's orderly end. Once an icon docks, closing hides it again;
// when the host goes away, the window comes back.
TEST_F(Startup, WhileNoIconIsDockedClosingTheMainWindowQuits) {
  {
    auto db = db::AppDb::open(data_dir());
    ASSERT_TRUE(db);
    ASSERT_TRUE(repos::settings::set_setting(**db, "onboarding_complete", "true"));
  }
  app_.set_tray_docking("brimcast-tray", shell::TrayDocking::NoHost);
  ASSERT_FALSE(app_.run(setup_).setup_error);
  ASSERT_TRUE(app_.window_state("main")->visible);
  EXPECT_TRUE(app_.request_close("main"));
  EXPECT_EQ(app_.exit_requests(), std::vector<int>{0});

  app_.set_tray_docking("brimcast-tray", shell::TrayDocking::Pending);
  app_.set_tray_docking("brimcast-tray", shell::TrayDocking::Docked);
  ASSERT_TRUE(app_.get_window("main")->show());
  EXPECT_TRUE(app_.request_close("main"));
  EXPECT_FALSE(app_.window_state("main")->visible);
  EXPECT_FALSE(app_.window_state("main")->closed);
  EXPECT_EQ(app_.exit_requests(), std::vector<int>{0}) << "closing only hid it";

  app_.clear_events();
  app_.set_tray_docking("brimcast-tray", shell::TrayDocking::NoHost);
  EXPECT_TRUE(app_.window_state("main")->visible);
  EXPECT_EQ(
      app_.events(),
      (std::vector<EmittedEvent>{{"main", "app://main-window-shown", {{"surface", "unknown"}}}}));
  EXPECT_TRUE(app_.request_close("main"));
  EXPECT_EQ(app_.exit_requests(), (std::vector<int>{0, 0}));
}

TEST(Options, BackendFlag) {
  EXPECT_EQ(brimcast::parse_options({})->backend, brimcast::Backend::kAuto);
  EXPECT_EQ(brimcast::parse_options({"--backend=gtk"})->backend, brimcast::Backend::kGtk);
  EXPECT_EQ(brimcast::parse_options({"x", "--backend=loopback"})->backend,
            brimcast::Backend::kLoopback);
  auto bad = brimcast::parse_options({"--backend=qt"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown back end \"qt\" (use gtk or loopback)");
}

TEST(Context, BuiltOnALargeStack) {
  auto c = brimcast::build_context_on_large_stack({"brimcast", "--x"});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->identifier, kId);
  EXPECT_EQ(c->version, "0.1.1");
  EXPECT_EQ(c->argv, (std::vector<std::string>{"brimcast", "--x"}));
  EXPECT_EQ(c->updater.endpoints.size(), 1u);
  EXPECT_FALSE(c->csp.empty());
}

}  // namespace

namespace {

TEST(StartupWiring, SecondLaunchReachesTheRunningInstance) {
  testsupport::IsolatedUserDirs dirs;
  TestApp app{brimcast::make_shell_config({"brimcast"})};
  auto guard = shell::SingleInstance::acquire_in(dirs.data / "brimcast.lock", dirs.runtime,
                                                 "com.brimcast.desktop", {}, "/");
  ASSERT_TRUE(guard) << guard.error();
  ASSERT_EQ((*guard)->role(), shell::SingleInstance::Role::Primary);
  brimcast::wire(app, std::move(*guard), [](std::function<void()> task) { task(); });
  brimcast::Runtime runtime(1, 1);
  ASSERT_FALSE(app.run([&](shell::App& a) { return brimcast::setup(a, runtime); }).setup_error);
  ASSERT_TRUE(app.get_window("main")->hide());
  app.clear_events();

  ASSERT_TRUE(app.simulate_second_launch({"--x"}, "/home"));
  app.run_pending();
  EXPECT_TRUE(app.window_state("main")->visible);
  EXPECT_TRUE(app.window_state("main")->focused);
  EXPECT_EQ(app.events(),
            (std::vector<EmittedEvent>{
                {std::string("main"), "app://main-window-shown", {{"surface", "dashboard"}}},
                {std::string("main"), "app://navigate", {{"route", "dashboard"}}}}));
}

}  // namespace
