// The real binary against a stand-in for the cloud API on 127.0.0.1: the base URL
// is set through set_setting, minutes are queued with seed_feature_minutes, and the
// upload is the pass the worker runs at start-up (so each check restarts the app).
#include <sqlite3.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/running_app.h"
#include "support/app_env.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using apptest::RunningApp;
using nlohmann::json;

constexpr const char* kId = "com.brimcast.desktop";
constexpr auto kGenerous = std::chrono::seconds(60);

class CloudBinary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(apptest::brimcast_binary())); }

  void start() {
    app_.reset();
    app_ = std::make_unique<RunningApp>(std::vector<std::string>{"--backend=loopback"});
    ASSERT_TRUE(app_->started());
    const std::string line = app_->read_line(std::chrono::seconds(30));
    auto started = apptest::parse_start_line(line);
    ASSERT_TRUE(started) << "start line: " << line;
    port_ = started->port;
    token_ = started->token;
  }

  // The reply object {"ok": …, "value" | "error": …} of one command.
  json invoke(const std::string& cmd, json args = json::object()) {
    return apptest::invoke_loopback({port_, token_}, cmd, std::move(args));
  }
  void must(const std::string& cmd, json args = json::object()) {
    auto r = invoke(cmd, std::move(args));
    ASSERT_EQ(r.value("ok", false), true) << cmd << ": " << r.dump();
  }

  void quit() {
    (void)invoke("quit_brimcast");
    ASSERT_TRUE(app_->wait_exit(std::chrono::seconds(30)));
    app_.reset();
  }

  // Queues `minutes` under a base URL, in a run of its own.
  void prepare(const std::string& base_url, int minutes) {
    start();
    must("set_setting", {{"key", "sync.api_base_url"}, {"value", base_url}});
    if (minutes > 0) {
      must("seed_feature_minutes", {{"count", minutes}});
    }
    quit();
  }

  // One column of the first row, read from the store's file behind the app's back.
  std::string db_value(const std::string& sql) {
    sqlite3* db = nullptr;
    const fs::path path = dirs_.data / kId / "brimcast.db";
    std::string out = "<none>";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        out = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
  }
  // Waits (generously) until the query reads `want`.
  bool eventually(const std::string& sql, const std::string& want) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (std::chrono::steady_clock::now() < deadline) {
      if (db_value(sql) == want) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string device_id() {
    std::ifstream in(dirs_.config / kId / "device.json");
    return json::parse(in, nullptr, false).value("device_id", "");
  }

  testsupport::IsolatedUserDirs dirs_;
  testsupport::LoopbackServer server_;
  std::unique_ptr<RunningApp> app_;
  int port_ = 0;
  std::string token_;
};

TEST_F(CloudBinary, StartUpPassUploadsTheBacklogInThreeBatches) {
  server_.handle("POST", "/v1/sync/batch",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  server_.start();
  prepare(server_.url(), 450);
  start();
  ASSERT_TRUE(eventually("SELECT COUNT(*) FROM sync_outbox", "0"));
  ASSERT_TRUE(eventually("SELECT status FROM sync_state", "ok"));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<size_t> sizes;
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("X-Device-Id"), device_id());
    sizes.push_back(json::parse(r.body).at("features").size());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{200, 200, 50}));
  auto lifecycle = invoke("get_lifecycle_state");
  EXPECT_EQ(lifecycle["value"]["syncStatus"], "ok");
  quit();
}

TEST_F(CloudBinary, BusyServerCountsEachStartAndASuccessEndsTheStreak) {
  std::atomic<int> status{503};
  server_.handle("POST", "/v1/sync/batch", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status.load();
    if (res.status != 200) {
      res.set_content("busy", "text/plain");
    }
  });
  server_.start();
  prepare(server_.url(), 3);
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE(run);
    start();
    ASSERT_TRUE(eventually("SELECT consecutive_failures FROM sync_state", std::to_string(run)));
    quit();
    EXPECT_EQ(db_value("SELECT COUNT(*) FROM sync_outbox WHERE last_error = "
                       "'sync HTTP 503 Service Unavailable: busy' AND attempt_count = " +
                       std::to_string(run)),
              "3");
    EXPECT_EQ(db_value("SELECT status FROM sync_state"), run < 5 ? "never" : "failing");
  }
  EXPECT_EQ(server_.requests().size(), 5u);  // one batch per pass, never retried in it

  status = 200;
  start();
  ASSERT_TRUE(eventually("SELECT status FROM sync_state", "ok"));
  EXPECT_EQ(db_value("SELECT consecutive_failures FROM sync_state"), "0");
  EXPECT_EQ(db_value("SELECT value FROM settings WHERE key = 'sync.first_failure_at_utc'"), "");
  quit();
}

TEST_F(CloudBinary, HungServerHoldsNeitherCommandsNorShutdown) {
  server_.hold();
  std::promise<void> entered;
  std::atomic<bool> first{true};
  server_.handle("POST", "/v1/sync/batch", [&](const httplib::Request&, httplib::Response& res) {
    if (first.exchange(false)) {
      entered.set_value();
    }
    server_.wait_released();
    res.status = 200;
  });
  server_.start();
  prepare(server_.url(), 2);
  start();
  ASSERT_EQ(entered.get_future().wait_for(kGenerous), std::future_status::ready);
  for (const char* cmd : {"get_lifecycle_state", "get_dashboard_state", "get_settings"}) {
    auto r = invoke(cmd);
    EXPECT_EQ(r.value("ok", false), true) << cmd << ": " << r.dump();
  }
  // Quitting aborts the held upload instead of waiting out its time-out.
  (void)invoke("quit_brimcast");
  EXPECT_TRUE(app_->wait_exit(std::chrono::seconds(30)));
  app_.reset();
  EXPECT_EQ(db_value("SELECT attempt_count FROM sync_outbox LIMIT 1"), "0");
}

TEST_F(CloudBinary, WithdrawalWithTheServerUnreachableClearsAndAnswersTheError) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::refused_port());
  prepare(refused, 5);
  start();
  auto r = invoke("withdraw_all_data");
  EXPECT_EQ(r.value("ok", true), false);
  EXPECT_EQ(r.value("error", "")
                .rfind("Your data on this device is deleted, but the server "
                       "could not be reached to delete it there: ",
                       0),
            0u)
      << r.dump();
  quit();
  for (const char* table : {"features", "composite", "baseline", "baseline_global",
                            "baseline_curve", "daily_burden", "sync_outbox"}) {
    EXPECT_EQ(db_value(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  }
  EXPECT_EQ(db_value("SELECT status FROM sync_state"), "never");
}

TEST_F(CloudBinary, FounderReservationIsStoredOnlyWhenAccepted) {
  std::atomic<int> status{204};
  server_.handle("PUT", "/v1/founder-reservations",
                 [&](const httplib::Request&, httplib::Response& res) { res.status = status; });
  server_.start();
  start();
  must("set_setting", {{"key", "sync.api_base_url"}, {"value", server_.url() + "///"}});
  auto ok = invoke("save_founder_email", {{"email", " a@b.c "}});
  EXPECT_EQ(ok, (json{{"ok", true}, {"value", nullptr}}));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path, "/v1/founder-reservations");
  EXPECT_EQ(server_.requests()[0].body, R"({"email":"a@b.c"})");
  EXPECT_EQ(server_.requests()[0].header("X-Device-Id"), device_id());

  status = 500;
  auto failed = invoke("save_founder_email", {{"email", "other@b.c"}});
  EXPECT_EQ(failed.value("error", ""), "founder HTTP 500 Internal Server Error: ");
  EXPECT_EQ(invoke("get_settings")["value"]["founder.email"], "a@b.c");
  EXPECT_EQ(invoke("save_founder_email", {{"email", "  "}}).value("error", ""),
            "email is required");
  quit();
}

}  // namespace
