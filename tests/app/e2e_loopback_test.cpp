// Starts the real binary on the loopback back end with folders of its own and talks
// to it the way the web UI and the browser tests do.
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/running_app.h"
#include "config/app_config.h"
#include "support/app_env.h"
#include "support/wait_for.h"

namespace {

namespace fs = std::filesystem;
using apptest::brimcast_binary;
using apptest::RunningApp;
using nlohmann::json;

class LoopbackBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(brimcast_binary())) << brimcast_binary();
    app_ = std::make_unique<RunningApp>(std::vector<std::string>{"--backend=loopback"});
    ASSERT_TRUE(app_->started());
    const std::string line = app_->read_line(std::chrono::seconds(20));
    auto started = apptest::parse_start_line(line);
    ASSERT_TRUE(started) << "start line: " << line;
    port_ = started->port;
    token_ = started->token;
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    return c;
  }

  // POST /ipc/invoke with the token; returns the reply object.
  json invoke(const std::string& cmd, json args = json::object()) {
    auto c = client();
    json body = {{"cmd", cmd}, {"args", std::move(args)}, {"label", "main"}};
    auto res = c.Post("/ipc/invoke", {{"Authorization", "Bearer " + token_}}, body.dump(),
                      "application/json");
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (!res)
      return json();
    EXPECT_EQ(res->status, 200) << res->body;
    return json::parse(res->body, nullptr, false);
  }

  testsupport::IsolatedUserDirs dirs_;
  std::unique_ptr<RunningApp> app_;
  int port_ = 0;
  std::string token_;
};

TEST_F(LoopbackBinary, ServesTheCommandsOfAFreshInstall) {
  EXPECT_EQ(invoke("get_lifecycle_state"), (json{{"ok", true},
                                                 {"value",
                                                  {{"onboardingComplete", false},
                                                   {"launchOnLogin", false},
                                                   {"trackingPaused", false},
                                                   {"accessibilityPermission", "never"},
                                                   {"syncStatus", "never"},
                                                   {"trayState", "permission"}}}}));
  // Records keep their keys in the order the UI's types list them.
  {
    auto c = client();
    auto res =
        c.Post("/ipc/invoke", {{"Authorization", "Bearer " + token_}},
               R"({"cmd":"get_lifecycle_state","args":{},"label":"main"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find(R"({"onboardingComplete":false,"launchOnLogin":false,)"
                             R"("trackingPaused":false,"accessibilityPermission":"never",)"
                             R"("syncStatus":"never","trayState":"permission"})"),
              std::string::npos)
        << res->body;
  }
  EXPECT_EQ(invoke("no_such_command"),
            (json{{"ok", false}, {"error", "Command no_such_command not found"}}));
  EXPECT_EQ(invoke("seed_feature_minutes", {{"count", "six"}}),
            (json{{"ok", false},
                  {"error",
                   "invalid args `count` for command `seed_feature_minutes`: invalid type: "
                   "string \"six\", expected u32"}}));
  EXPECT_EQ(invoke("open_external_url", {{"url", "https://example.com/"}}),
            (json{{"ok", false}, {"error", "external URL is not allowed"}}));

  // The store and the identity live in the isolated folders.
  EXPECT_TRUE(fs::is_regular_file(dirs_.data / "com.brimcast.desktop" / "brimcast.db"));
  EXPECT_TRUE(fs::is_regular_file(dirs_.config / "com.brimcast.desktop" / "device.json"));
}

TEST_F(LoopbackBinary, RefusesCallersWithoutTheTokenOrFromAnotherHost) {
  const std::string body = R"({"cmd":"get_lifecycle_state","args":{},"label":"main"})";
  {
    auto c = client();
    auto res = c.Post("/ipc/invoke", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
  }
  {
    auto c = client();
    auto res = c.Post("/ipc/invoke", {{"Authorization", "Bearer " + std::string(32, '0')}}, body,
                      "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
  }
  {
    auto c = client();
    auto res = c.Post(
        "/ipc/invoke",
        {{"Authorization", "Bearer " + token_}, {"Host", "evil.example:" + std::to_string(port_)}},
        body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
  }
}

TEST_F(LoopbackBinary, EventsReachTheMainWindowsStream) {
  std::mutex m;
  std::string received;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    auto c = client();
    c.Get("/ipc/events?label=main", {{"Authorization", "Bearer " + token_}},
          [&](const char* data, size_t len) {
            std::lock_guard lock(m);
            received.append(data, len);
            return !done.load() && received.find("event: app://navigate") == std::string::npos;
          });
  });
  // The stream may not be subscribed yet when the first request goes out; ask again
  // until the event arrives.
  const bool seen = testsupport::wait_for([&] {
    EXPECT_EQ(invoke("show_main_window", {{"route", "settings"}}),
              (json{{"ok", true}, {"value", nullptr}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(m);
    return received.find("event: app://navigate\ndata: {\"route\":\"settings\"}") !=
           std::string::npos;
  });
  done = true;
  invoke("quit_brimcast");
  reader.join();
  EXPECT_TRUE(seen) << received;
}

TEST_F(LoopbackBinary, ServesTheEmbeddedPageWithThePolicy) {
  bool has_index = false;
  for (const auto& a : config::embedded_assets())
    has_index |= a.path == "/index.html";
  if (!has_index)
    GTEST_SKIP() << "built without a UI";
  auto c = client();
  auto res = c.Get("/index.html?trayPopover=today", {{"Authorization", "Bearer " + token_}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Security-Policy")
                .rfind(config::app_config().content_security_policy, 0),
            0u)
      << res->get_header_value("Content-Security-Policy");
  EXPECT_NE(res->body.find("<div id=\"root\""), std::string::npos) << res->body.substr(0, 300);
}

TEST_F(LoopbackBinary, ASecondLaunchHandsOverAndEnds) {
  std::mutex m;
  std::string received;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    auto c = client();
    c.Get("/ipc/events?label=main", {{"Authorization", "Bearer " + token_}},
          [&](const char* data, size_t len) {
            std::lock_guard lock(m);
            received.append(data, len);
            return !done.load();
          });
  });
  // Wait until the stream is open: an event sent now must arrive.
  ASSERT_TRUE(testsupport::wait_for([&] {
    invoke("show_main_window", {{"route", "probe"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(m);
    return received.find("probe") != std::string::npos;
  }));

  RunningApp second({"--backend=loopback", "--from-second"});
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(second.wait_exit(std::chrono::seconds(20)));
  EXPECT_TRUE(WIFEXITED(second.exit_status()));
  EXPECT_EQ(WEXITSTATUS(second.exit_status()), 0);
  EXPECT_EQ(second.read_line(std::chrono::milliseconds(200)), "");  // it never served a UI

  // The running instance brings its window forward on the dashboard.
  const bool navigated = testsupport::wait_for([&] {
    std::lock_guard lock(m);
    return received.find("data: {\"route\":\"dashboard\"}") != std::string::npos;
  });
  done = true;
  invoke("quit_brimcast");
  reader.join();
  EXPECT_TRUE(navigated) << received;
}

TEST_F(LoopbackBinary, QuitEndsTheProcessWithCodeZero) {
  invoke("quit_brimcast");
  ASSERT_TRUE(app_->wait_exit(std::chrono::seconds(10)));
  EXPECT_TRUE(WIFEXITED(app_->exit_status()));
  EXPECT_EQ(WEXITSTATUS(app_->exit_status()), 0);
}

}  // namespace

namespace {

// Reads a whole file (the child's standard error).
std::string file_text(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A start-up that cannot go on ends with code 101 and one "Failed to setup app: …"
// line at the end of standard error, and never announces a URL.
TEST(LoopbackBinaryFatal, AStartThatCannotGoOnExits101WithTheSetupLine) {
  struct Case {
    const char* what;
    bool runtime_dir;
  };
  for (const Case k : {Case{"with a runtime folder", true}, Case{"without one", false}}) {
    testsupport::IsolatedUserDirs dirs;
    if (!k.runtime_dir)
      dirs.env.unset("XDG_RUNTIME_DIR");
    std::ofstream(dirs.data / "com.brimcast.desktop") << "a file where the folder belongs";
    const fs::path err = dirs.root.path() / "stderr.txt";
    RunningApp app({"--backend=loopback"}, {}, err);
    ASSERT_TRUE(app.started()) << k.what;
    EXPECT_EQ(app.read_line(std::chrono::seconds(20)), "") << k.what;
    ASSERT_TRUE(app.wait_exit(std::chrono::seconds(20))) << k.what;
    ASSERT_TRUE(WIFEXITED(app.exit_status())) << k.what;
    EXPECT_EQ(WEXITSTATUS(app.exit_status()), 101) << k.what;
    // The last line says why (log lines may come before it).
    std::string text = file_text(err);
    ASSERT_FALSE(text.empty()) << k.what;
    ASSERT_EQ(text.back(), '\n') << k.what;
    text.pop_back();
    const std::string last = text.substr(text.rfind('\n') + 1);
    EXPECT_EQ(last.rfind("Failed to setup app: ", 0), 0u) << k.what << ": " << text;
  }
}

}  // namespace
