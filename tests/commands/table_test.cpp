#include "commands/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "db/app_db.h"
#include "lib.h"
#include "shell/testing/test_app.h"
#include "support/app_env.h"
#include "support/deep_json.h"
#include "support/fake_clock.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shell::ReplyValue;
using shell::testing::TestApp;

class CommandTable : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = app_.app_data_dir();
    ASSERT_TRUE(dir);
    auto opened = db::AppDb::open(*dir, clock_);
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_ = *opened;
    app_.manage<db::AppDb>(db_);
    commands::install_dispatcher(
        app_, [](std::function<void()> task) { std::thread(std::move(task)).detach(); });
  }

  std::string error_of(const std::string& cmd, json args = json::object()) {
    ReplyValue r = app_.invoke(cmd, std::move(args));
    EXPECT_FALSE(r.ok) << cmd << " answered " << r.value.dump();
    return r.error;
  }
  json value_of(const std::string& cmd, json args = json::object()) {
    ReplyValue r = app_.invoke(cmd, std::move(args));
    EXPECT_TRUE(r.ok) << cmd << ": " << r.error;
    return r.value;
  }
  int64_t count_rows(const char* table) {
    auto conn = db_->lock();
    auto st = conn->prepare(std::string("SELECT COUNT(*) FROM ") + table);
    auto row = st->next();
    return *(*row)->get_int64(0);
  }

  testsupport::IsolatedUserDirs dirs_;
  testsupport::FakeClock clock_{1'700'000'030};
  TestApp app_{brimcast::make_shell_config({})};
  std::shared_ptr<db::AppDb> db_;
};

TEST_F(CommandTable, UnknownAndForeignCommandsAreRefused) {
  EXPECT_EQ(error_of("does_not_exist"), "Command does_not_exist not found");
  EXPECT_EQ(error_of("Get_Settings"), "Command Get_Settings not found");
  EXPECT_FALSE(app_.invoke("plugin:fs|read_file", {{"path", "/etc/passwd"}}).ok);
}

TEST_F(CommandTable, SettingsRoundTrip) {
  json all = value_of("get_settings");
  ASSERT_TRUE(all.is_object());
  EXPECT_EQ(all["onboarding_complete"], "false");
  EXPECT_EQ(all["accessibility_permission"], "never");
  EXPECT_TRUE(all.contains("sync.api_base_url"));
  for (auto& [k, v] : all.items())
    EXPECT_TRUE(v.is_string()) << k;

  EXPECT_EQ(value_of("set_setting", {{"key", "working_hours.start"}, {"value", "09:00"}}),
            json(nullptr));
  EXPECT_EQ(value_of("get_settings")["working_hours.start"], "09:00");

  // Arguments are taken in table order: key first.
  EXPECT_EQ(error_of("set_setting", {{"value", 1}}),
            "invalid args `key` for command `set_setting`: command set_setting missing required "
            "key key");
  EXPECT_EQ(error_of("set_setting", {{"key", "k"}, {"value", false}}),
            "invalid args `value` for command `set_setting`: invalid type: boolean `false`, "
            "expected a string");
  // Injected names in the JSON are ignored.
  EXPECT_EQ(value_of("set_setting", {{"db", "x"}, {"key", "k"}, {"value", "v"}}), json(nullptr));
}

TEST_F(CommandTable, AnalyticsSwitchReachesEveryWindow) {
  app_.clear_events();
  EXPECT_EQ(value_of("set_setting", {{"key", "working_hours.end"}, {"value", "18:00"}}),
            json(nullptr));
  EXPECT_TRUE(app_.events().empty());

  for (const auto& [value, enabled] : {std::pair{"false", false}, std::pair{"true", true}}) {
    app_.clear_events();
    EXPECT_EQ(value_of("set_setting", {{"key", "analytics_enabled"}, {"value", value}}),
              json(nullptr));
    auto events = app_.events();
    ASSERT_EQ(events.size(), 1u) << value;
    EXPECT_EQ(events[0].name, "app://analytics-updated");
    EXPECT_FALSE(events[0].target.has_value()) << "sent to one window only";
    EXPECT_EQ(events[0].payload, json({{"enabled", enabled}}));
  }
}

TEST_F(CommandTable, SeedFeatureMinutes) {
  EXPECT_EQ(value_of("seed_feature_minutes", {{"count", 0}}), 0);
  EXPECT_EQ(count_rows("features"), 0);
  EXPECT_EQ(error_of("seed_feature_minutes", {{"count", -1}}),
            "invalid args `count` for command `seed_feature_minutes`: invalid value: integer "
            "`-1`, expected u32");

  EXPECT_EQ(value_of("seed_feature_minutes", {{"count", 6}}), 6);
  EXPECT_EQ(count_rows("features"), 6);
  EXPECT_EQ(count_rows("sync_outbox"), 6);
  EXPECT_TRUE(std::filesystem::exists(dirs_.config / "com.brimcast.desktop" / "device.json"));
  {
    auto conn = db_->lock();
    auto st = conn->prepare(
        "SELECT minute_start_utc, active, backspace_rate, median_iki, cv_iki, log_jerk, "
        "dc_per_click, idle_ratio FROM features ORDER BY minute_start_utc DESC");
    ASSERT_TRUE(st);
    std::vector<int64_t> starts;
    std::vector<int64_t> active;
    int i = 0;
    while (true) {
      auto row = st->next();
      ASSERT_TRUE(row);
      if (!*row)
        break;
      starts.push_back(*(*row)->get_int64(0));
      active.push_back(*(*row)->get_int64(1));
      if (i == 1) {
        EXPECT_DOUBLE_EQ(*(*row)->get_double(2), 0.023);
        EXPECT_DOUBLE_EQ(*(*row)->get_double(3), 170000);
        EXPECT_DOUBLE_EQ(*(*row)->get_double(4), 0.45);
        EXPECT_DOUBLE_EQ(*(*row)->get_double(5), 1.2);
        EXPECT_DOUBLE_EQ(*(*row)->get_double(6), 0.17);
        EXPECT_DOUBLE_EQ(*(*row)->get_double(7), 0.12);
      }
      if (i == 0 || i == 5) {
        EXPECT_TRUE((*row)->is_null(2));
      }
      ++i;
    }
    const int64_t t0 = 1'700'000'030;
    EXPECT_EQ(starts, (std::vector<int64_t>{t0, t0 - 60, t0 - 120, t0 - 180, t0 - 240, t0 - 300}));
    EXPECT_EQ(active, (std::vector<int64_t>{0, 1, 1, 1, 1, 0}));
  }
  // The same second again: the first minute is already stored, nothing more is.
  EXPECT_FALSE(error_of("seed_feature_minutes", {{"count", 3}}).empty());
  EXPECT_EQ(count_rows("features"), 6);
}

// However deep a page nests an argument, the table's conversion never recurses
// into it: one past the limit is refused by name, in the table's order of
// arguments, and one the command does not take is ignored.
TEST_F(CommandTable, ArgumentsNestedTooDeepAreRefusedByName) {
  auto deep = [](size_t levels) { return json::parse(testsupport::nested_arrays(levels)); };
  json count = json::object();
  count["count"] = deep(100'000);
  EXPECT_EQ(
      error_of("seed_feature_minutes", std::move(count)),
      "invalid args `count` for command `seed_feature_minutes`: nested deeper than 64 levels");
  EXPECT_EQ(count_rows("features"), 0);

  json summary = {{"range", "day"}, {"endUtc", "not a number"}};
  summary["startUtc"] = deep(64);
  EXPECT_EQ(error_of("get_dashboard_period_summary", std::move(summary)),
            "invalid args `startUtc` for command `get_dashboard_period_summary`: nested deeper "
            "than 64 levels");

  json ignored = {{"count", 2}};
  ignored["unknown"] = deep(100'000);
  EXPECT_EQ(value_of("seed_feature_minutes", std::move(ignored)), 2);
  json shallow = {{"count", 0}};
  shallow["unknown"] = deep(63);
  EXPECT_EQ(value_of("seed_feature_minutes", std::move(shallow)), 0);
}

TEST_F(CommandTable, LifecycleState) {
  EXPECT_EQ(value_of("get_lifecycle_state"), (json{{"onboardingComplete", false},
                                                   {"launchOnLogin", false},
                                                   {"trackingPaused", false},
                                                   {"accessibilityPermission", "never"},
                                                   {"syncStatus", "never"},
                                                   {"trayState", "permission"}}));
}

TEST_F(CommandTable, ShowMainWindowWithoutRouteOrWithNull) {
  EXPECT_EQ(error_of("show_main_window"), "main window not found");
  shell::WindowOptions o;
  o.label = "main";
  o.visible = false;
  ASSERT_TRUE(app_.create_window(o));
  for (const json& args : {json::object(), json{{"route", nullptr}}}) {
    ASSERT_TRUE(app_.get_window("main")->hide());
    app_.clear_events();
    EXPECT_EQ(value_of("show_main_window", args), json(nullptr));
    ASSERT_EQ(app_.events().size(), 1u) << args.dump();
    EXPECT_EQ(app_.events()[0].name, "app://main-window-shown");
  }
  EXPECT_EQ(error_of("show_main_window", {{"route", 5}}),
            "invalid args `route` for command `show_main_window`: invalid type: integer `5`, "
            "expected a string");
}

TEST_F(CommandTable, ExternalUrlsOutsideTheAllowListStartNothing) {
  for (const char* url : {"", "https://evil.example/", "file:///etc/passwd", "--help"}) {
    EXPECT_EQ(error_of("open_external_url", {{"url", url}}), "external URL is not allowed") << url;
  }
  EXPECT_EQ(error_of("open_external_url"),
            "invalid args `url` for command `open_external_url`: command open_external_url "
            "missing required key url");
}

TEST_F(CommandTable, RevealExportPathTakesOnlyExistingAbsoluteFiles) {
  EXPECT_EQ(error_of("reveal_export_path", {{"path", (dirs_.home / "gone.zip").string()}}),
            "export file no longer exists");
  EXPECT_EQ(error_of("reveal_export_path", {{"path", "-R"}}), "export path must be absolute");
  EXPECT_EQ(error_of("reveal_export_path", {{"path", "Downloads/x.zip"}}),
            "export path must be absolute");
  EXPECT_EQ(error_of("reveal_export_path", {{"path", dirs_.home.string()}}),
            "export path is not a file");
}

// A stand-in for the desktop's opener on PATH: it writes each argument it got on a
// line of its own and exits with the given status.
void install_fake_opener(const testsupport::IsolatedUserDirs& dirs, testsupport::ScopedEnv& env,
                         int exit_status) {
  const fs::path bin = dirs.root.path() / "bin";
  fs::create_directories(bin);
  const fs::path script = bin / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                        << (dirs.root.path() / "opened.txt").string() << "\"\nexit " << exit_status
                        << "\n";
  fs::permissions(script, fs::perms::owner_all);
  env.set("PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin"));
  env.unset("DBUS_SESSION_BUS_ADDRESS");
}

std::string opened(const testsupport::IsolatedUserDirs& dirs) {
  std::ifstream in(dirs.root.path() / "opened.txt");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CommandTable, AllowedLinksGoToTheOpenerAsOneArgument) {
  testsupport::ScopedEnv env;
  install_fake_opener(dirs_, env, 0);
  EXPECT_EQ(value_of("open_external_url", {{"url", "  https://brimcast.app/the-deal/\n"}}),
            json(nullptr));
  EXPECT_EQ(opened(dirs_), "https://brimcast.app/the-deal/\n");
  EXPECT_EQ(value_of("open_external_url",
                     {{"url",
                       "mailto:hello@brimcast.app?subject=Brimcast%20feedback%20or%20withdrawal"}}),
            json(nullptr));
  EXPECT_EQ(opened(dirs_),
            "mailto:hello@brimcast.app?subject=Brimcast%20feedback%20or%20withdrawal\n");

  install_fake_opener(dirs_, env, 3);
  EXPECT_EQ(error_of("open_external_url", {{"url", "https://brimcast.app/methodology/"}}),
            "open external URL failed");
}

TEST_F(CommandTable, RevealShowsTheFolderNotTheFile) {
  testsupport::ScopedEnv env;
  install_fake_opener(dirs_, env, 0);
  const fs::path archive = dirs_.home / "Downloads" / "brimcast-export.zip";
  fs::create_directories(archive.parent_path());
  std::ofstream(archive) << "zip";
  EXPECT_EQ(value_of("reveal_export_path", {{"path", archive.string()}}), json(nullptr));
  EXPECT_EQ(opened(dirs_), archive.parent_path().string() + "\n");

  install_fake_opener(dirs_, env, 1);
  EXPECT_EQ(error_of("reveal_export_path", {{"path", archive.string()}}),
            "open file manager failed");

  // No file manager and no opener on this machine: the start error is passed on.
  env.set("PATH", (dirs_.root.path() / "empty-bin").string());
  EXPECT_EQ(error_of("reveal_export_path", {{"path", archive.string()}}),
            "open file manager: No such file or directory");
}

TEST_F(CommandTable, QuitAsksForExitCodeZero) {
  EXPECT_EQ(value_of("quit_brimcast"), json(nullptr));
  EXPECT_EQ(app_.exit_requests(), std::vector<int>{0});
}

}  // namespace
