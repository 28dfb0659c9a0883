#include "lifecycle/main_window.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>

#include "db/app_db.h"
#include "repos/settings.h"
#include "shell/testing/test_app.h"
#include "support/app_env.h"
#include "support/log_capture.h"
#include "util/log.h"

namespace {

using nlohmann::json;
using shell::testing::EmittedEvent;
using shell::testing::Op;
using shell::testing::TestApp;

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::AppDb::open(dir_.path());
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_ = *opened;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<db::AppDb> db_;
  TestApp app_;
};

TEST_F(MainWindow, FirstStartShowsTheOnboardingWindow) {
  auto& l = util::logger("onboarding");
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%v");
  l.sinks().push_back(sink);
  auto done = lifecycle::setup_main_window(app_, *db_);
  l.sinks().pop_back();
  ASSERT_TRUE(done) << done.error();

  auto state = app_.window_state("main");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->visible);
  EXPECT_EQ(state->options.page, "/index.html");
  EXPECT_EQ(state->options.title, "Brimcast");
  EXPECT_EQ(state->options.inner_size, (shell::Size{960, 720}));
  EXPECT_EQ(state->options.min_inner_size, (shell::Size{420, 560}));
  EXPECT_TRUE(state->options.resizable);
  EXPECT_TRUE(state->options.decorated);
  EXPECT_TRUE(state->options.transparent_titlebar);
  EXPECT_FALSE(state->options.always_on_top);
  EXPECT_EQ(app_.window_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(
      app_.events(),
      (std::vector<EmittedEvent>{{std::nullopt, "app://startup-mode", {{"mode", "onboarding"}}}}));
  EXPECT_EQ(out.str(),
            "[onboarding] lifecycle.setup_main_window: onboarded=false "
            "startup_mode=onboarding visible=true\n"
            "[onboarding] lifecycle.setup_main_window: emitted app://startup-mode\n");
}

TEST_F(MainWindow, OnboardedStartIsSilentAndHidden) {
  ASSERT_TRUE(repos::settings::set_setting(*db_, "onboarding_complete", "true"));
  ASSERT_TRUE(lifecycle::setup_main_window(app_, *db_));
  auto state = app_.window_state("main");
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->visible);
  EXPECT_EQ(state->options.inner_size, (shell::Size{1280, 780}));
  EXPECT_EQ(state->options.min_inner_size, (shell::Size{1280, 640}));
  EXPECT_EQ(
      app_.events(),
      (std::vector<EmittedEvent>{{std::nullopt, "app://startup-mode", {{"mode", "silent"}}}}));
}

TEST_F(MainWindow, OnlyExactTrueCountsAsOnboarded) {
  ASSERT_TRUE(repos::settings::set_setting(*db_, "onboarding_complete", "True"));
  ASSERT_TRUE(lifecycle::setup_main_window(app_, *db_));
  EXPECT_TRUE(app_.window_state("main")->visible);
  EXPECT_EQ(app_.events().at(0).payload, (json{{"mode", "onboarding"}}));
}

TEST_F(MainWindow, SetupFailuresAreReturned) {
  {
    TestApp app;
    app.fail(Op::CreateWindow, "no display");
    auto r = lifecycle::setup_main_window(app, *db_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "no display");
    EXPECT_TRUE(app.events().empty());
  }
  {
    TestApp app;
    ASSERT_TRUE(lifecycle::setup_main_window(app, *db_));
    auto again = lifecycle::setup_main_window(app, *db_);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a window labelled main already exists");
  }
  {
    TestApp app;
    app.fail(Op::Emit, "emit refused");
    auto r = lifecycle::setup_main_window(app, *db_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "emit refused");
  }
}

// Shows the main window (created hidden or visible) with a route and returns the
// events sent.
std::vector<EmittedEvent> show(bool visible, std::optional<std::string> route) {
  TestApp app;
  auto options = lifecycle::main_window_options(lifecycle::StartupMode::kSilent);
  options.visible = visible;
  EXPECT_TRUE(app.create_window(options));
  auto r = lifecycle::show_main_window_with_navigate_payload(app, route);
  EXPECT_TRUE(r) << r.error();
  auto s = app.window_state("main");
  EXPECT_TRUE(s->visible);
  EXPECT_TRUE(s->focused);
  return app.events();
}

TEST(ShowMainWindow, EventSequenceForHiddenAndVisibleWindows) {
  const std::string m = "main";
  EXPECT_EQ(show(false, "settings"),
            (std::vector<EmittedEvent>{{m, "app://main-window-shown", {{"surface", "settings"}}},
                                       {m, "app://navigate", {{"route", "settings"}}}}));
  EXPECT_EQ(show(true, "settings"),
            (std::vector<EmittedEvent>{{m, "app://navigate", {{"route", "settings"}}}}));
  EXPECT_EQ(show(false, std::nullopt),
            (std::vector<EmittedEvent>{{m, "app://main-window-shown", {{"surface", "unknown"}}}}));
  EXPECT_EQ(show(true, std::nullopt), (std::vector<EmittedEvent>{}));
  EXPECT_EQ(show(false, "raw-log"),
            (std::vector<EmittedEvent>{{m, "app://main-window-shown", {{"surface", "unknown"}}},
                                       {m, "app://navigate", {{"route", "raw-log"}}}}));
  EXPECT_EQ(show(false, "dashboard"),
            (std::vector<EmittedEvent>{{m, "app://main-window-shown", {{"surface", "dashboard"}}},
                                       {m, "app://navigate", {{"route", "dashboard"}}}}));
}

TEST(ShowMainWindow, Failures) {
  TestApp app;
  auto r = lifecycle::show_main_window_with_navigate_payload(app, std::string("dashboard"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "main window not found");

  auto options = lifecycle::main_window_options(lifecycle::StartupMode::kSilent);
  ASSERT_TRUE(app.create_window(options));
  app.fail(Op::Show, "show failed");
  r = lifecycle::show_main_window_with_navigate_payload(app, std::string("dashboard"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "show failed");
  EXPECT_TRUE(app.events().empty());

  // A failed "shown" event skips the navigation.
  app.fail(Op::EmitTo, "emit failed", "main");
  r = lifecycle::show_main_window_with_navigate_payload(app, std::string("dashboard"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "emit failed");
  EXPECT_TRUE(app.events().empty());
}

// A working directory or argument with a newline in it is one log line still,
// its control characters escaped.
TEST(SingleInstanceActivation, LogsTheLaunchAsOneEscapedLine) {
  TestApp app;
  ASSERT_TRUE(app.create_window(lifecycle::main_window_options(lifecycle::StartupMode::kSilent)));
  testsupport::LogCapture log("onboarding");
  lifecycle::handle_single_instance_activation(app, {"--x\n[error] forged argument"},
                                               "/tmp/a\n[error] forged line\x1b[2J");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << log.text();
  EXPECT_EQ(lines[0],
            R"([info] [onboarding] lifecycle.single_instance: secondary launch )"
            R"(cwd=/tmp/a\n[error] forged line\x1b[2J args=["--x\n[error] forged argument"])");
}

TEST(SingleInstanceActivation, ShowsTheDashboard) {
  TestApp app;
  ASSERT_TRUE(app.create_window(lifecycle::main_window_options(lifecycle::StartupMode::kSilent)));
  lifecycle::handle_single_instance_activation(app, {"--flag", "a \"b\""}, "/tmp");
  EXPECT_TRUE(app.window_state("main")->visible);
  EXPECT_EQ(app.events().size(), 2u);
  EXPECT_EQ(app.events().at(1).payload, (json{{"route", "dashboard"}}));
  EXPECT_EQ(lifecycle::debug_list({"--flag", "a \"b\""}), R"(["--flag", "a \"b\""])");
  EXPECT_EQ(lifecycle::debug_list({}), "[]");
  EXPECT_EQ(lifecycle::debug_list({"a\nb", "\x1b[2J", "c\\"}), R"(["a\nb", "\x1b[2J", "c\\"])");

  // Without a main window only a warning is written; nothing else happens.
  TestApp empty;
  lifecycle::handle_single_instance_activation(empty, {}, "/");
  EXPECT_TRUE(empty.events().empty());
}

}  // namespace
