// Kills the real binary with SIGKILL at random moments while it writes — minutes
// with their outbox rows, baseline recomputes and scores, settings, clearing, an
// export, the identity file — and checks after every kill what the store promises:
// the database is intact, no minute lacks its outbox row, no score lacks its
// minute, the identity file is absent or whole and its id never changes, no
// half-written export is visible, and the next start succeeds and keeps every
// committed minute.
//
// Seeded: BRIMCAST_CRASH_SEED replays a run, BRIMCAST_CRASH_KILLS sets how many
// kills (30 by default; set it to 1000 for a long run).
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <zip.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/running_app.h"
#include "device/identity.h"
#include "support/app_env.h"
#include "support/typist.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using apptest::RunningApp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v)
    return fallback;
  return std::strtoull(v, nullptr, 10);
}

// A connection to the database file behind the application's back. Opening it
// read-write lets SQLite roll back a hot journal left by the kill, as the next
// start of the application would.
class Db {
 public:
  explicit Db(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, 10'000);
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  bool open() const { return db_ != nullptr; }

  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      out.push_back(std::string("error: ") + sqlite3_errmsg(db_));
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(st, 0);
      out.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(st);
    return out;
  }
  std::string one(const std::string& sql) {
    auto rows = column(sql);
    return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
  }
  // A batch that stops part-way (a busy COMMIT) leaves no transaction open to
  // hold the application's writes off.
  bool exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
      return true;
    if (!sqlite3_get_autocommit(db_))
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The start URL's port and token, or none when no start line came.
using Started = apptest::StartLine;

std::optional<Started> wait_started(RunningApp& app) {
  return apptest::parse_start_line(app.read_line(std::chrono::seconds(30)));
}

// POSTs a command as the UI does; the reply object, or null once the process is gone.
json invoke(const Started& s, const std::string& cmd, json args = json::object()) {
  httplib::Client c("127.0.0.1", s.port);
  c.set_connection_timeout(2, 0);
  c.set_read_timeout(20, 0);
  json body = {{"cmd", cmd}, {"args", std::move(args)}, {"label", "main"}};
  const std::string origin = "http://127.0.0.1:" + std::to_string(s.port);
  auto res = c.Post("/ipc/invoke", {{"Authorization", "Bearer " + s.token}, {"Origin", origin}},
                    body.dump(), "application/json");
  if (!res)
    return json();
  return json::parse(res->body, nullptr, false);
}

class CrashConsistency : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));
    db_path_ = dirs_.data / "com.brimcast.desktop" / "brimcast.db";
    device_path_ = dirs_.config / "com.brimcast.desktop" / device::kDeviceFileName;
    downloads_ = dirs_.home / "Downloads";
  }

  std::vector<std::string> app_env(const std::optional<std::string>& display) const {
    // A short tick so minutes are stored and scored while the harness watches; each
    // tick takes the events since the last one, so it must be long enough for the
    // typist to make a minute active (30 key presses).
    std::vector<std::string> env = {"BRIMCAST_TEST_TICK_MS=700"};
    if (display)
      env.push_back("DISPLAY=" + *display);
    return env;
  }

  // Everything the store promises after a kill; `committed` gains the minutes found.
  void check_after_kill(const std::string& what) {
    SCOPED_TRACE(what);
    if (fs::exists(device_path_)) {
      auto id = device::read_device_file(read_file(device_path_));
      ASSERT_TRUE(id) << "device.json is not whole: " << read_file(device_path_);
      if (device_id_) {
        EXPECT_EQ(*id, *device_id_) << "the device id changed";
      }
      device_id_ = *id;
    } else {
      EXPECT_FALSE(device_id_) << "device.json disappeared";
    }

    if (fs::exists(downloads_)) {
      for (const auto& entry : fs::directory_iterator(downloads_)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("."))
          continue;  // our hidden temporaries; the next export removes them
        int error = 0;
        zip_t* z = zip_open(entry.path().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        EXPECT_NE(z, nullptr) << "a visible export is not a whole archive: " << name;
        if (z) {
          EXPECT_EQ(zip_get_num_entries(z, 0), 3) << name;
          zip_discard(z);
        }
      }
    }

    if (!fs::exists(db_path_))
      return;
    Db db(db_path_);
    ASSERT_TRUE(db.open());
    EXPECT_EQ(db.one("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.one("SELECT COUNT(*) FROM features f WHERE NOT EXISTS "
                     "(SELECT 1 FROM sync_outbox o WHERE o.entity_id = f.id)"),
              "0")
        << "a minute without its outbox row";
    EXPECT_EQ(db.one("SELECT COUNT(*) FROM composite c WHERE NOT EXISTS "
                     "(SELECT 1 FROM features f WHERE f.minute_start_utc = c.minute_start_utc)"),
              "0")
        << "a score without its minute";
    baselines_ = std::max(baselines_, std::atoll(db.one("SELECT COUNT(*) FROM baseline").c_str()));
    committed_.clear();
    for (auto& id : db.column("SELECT id FROM features"))
      committed_.insert(id);
    ever_committed_ = ever_committed_ || !committed_.empty();
  }

  // Right after a start: every minute committed before the kill is still there.
  void check_kept(const std::string& what) {
    SCOPED_TRACE(what);
    Db db(db_path_);
    ASSERT_TRUE(db.open());
    std::set<std::string> now;
    for (auto& id : db.column("SELECT id FROM features"))
      now.insert(id);
    for (const auto& id : committed_) {
      if (!now.count(id)) {
        ADD_FAILURE() << "committed minute lost: " << id;
        break;
      }
    }
  }

  testsupport::IsolatedUserDirs dirs_;
  fs::path db_path_, device_path_, downloads_;
  std::optional<std::string> device_id_;
  std::set<std::string> committed_;
  // A withdrawal may have cleared the minutes before the last kill.
  bool ever_committed_ = false;
  long long scored_ = 0;     // scores the harness saw stored and took away again
  long long baselines_ = 0;  // the most baseline rows seen
};

// The writes one client thread makes until the process is gone.
// Seeded minutes start at the current one, which a typing run leaves to capture.
void write_load(const Started& s, uint64_t seed, bool typing, std::atomic<bool>& stop) {
  std::mt19937_64 rng(seed);
  const std::vector<std::pair<std::string, std::vector<std::string>>> settings = {
      {"working_hours.start", {"08:00", "09:30", "bad"}},
      {"tray.show_on_hover", {"true", "false"}},
      {"founder.email", {"a@b.c", ""}},
      {"analytics_enabled", {"false"}},
      {"baseline.computed_at_utc", {"0"}},
  };
  while (!stop.load()) {
    json reply;
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2:
        if (typing) {
          reply = invoke(s, "get_lifecycle_state");
          break;
        }
        reply = invoke(s, "seed_feature_minutes", {{"count", 20 + rng() % 180}});
        break;
      case 3:
      case 4: {
        const auto& [key, values] = settings[rng() % settings.size()];
        reply = invoke(s, "set_setting", {{"key", key}, {"value", values[rng() % values.size()]}});
        break;
      }
      case 5:
        reply = invoke(s, "export_data");
        break;
      case 6:
        reply = invoke(s, "withdraw_all_data");
        break;
      default:
        reply = invoke(s, "get_dashboard_state");
        break;
    }
    if (reply.is_null())
      return;  // the process is gone
  }
}

TEST_F(CrashConsistency, EveryKillLeavesTheStoreWhole) {
  const uint64_t seed = env_number("BRIMCAST_CRASH_SEED", 20261216);
  const uint64_t kills = env_number("BRIMCAST_CRASH_KILLS", 30);
  std::mt19937_64 rng(seed);
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  std::optional<testsupport::Typist> typist;
  typist.emplace(xvfb->display());

  for (uint64_t i = 0; i < kills; ++i) {
    const std::string what = "kill " + std::to_string(i) + " of seed " + std::to_string(seed) +
                             " (replay with BRIMCAST_CRASH_SEED=" + std::to_string(seed) + ")";
    // Half the runs capture real typing on the X server; the others only seed.
    const bool typing = rng() % 2 == 0;
    RunningApp app({"--backend=loopback"},
                   app_env(typing ? std::optional(xvfb->display()) : std::nullopt));
    ASSERT_TRUE(app.started()) << what;

    // Some kills land during start-up: the store's creation, the identity file.
    if (i < 3 || rng() % 8 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 150'000));
      kill(app.pid(), SIGKILL);
      app.wait_exit(std::chrono::seconds(10));
      check_after_kill(what + " during start-up");
      if (HasFatalFailure())
        return;
      continue;
    }

    auto started = wait_started(app);
    ASSERT_TRUE(started) << what << ": the start after a kill failed";
    ASSERT_EQ(invoke(*started, "get_lifecycle_state").value("ok", false), true) << what;
    check_kept(what);

    // Capture is allowed; the stored permission is re-read from the display on the
    // typing runs.
    invoke(*started, "set_setting", {{"key", "onboarding_complete"}, {"value", "true"}});
    invoke(*started, "set_setting", {{"key", "accessibility_permission"}, {"value", "granted"}});
    if (typing) {
      invoke(*started, "refresh_permissions");
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    const int clients = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < clients; ++c)
      writers.emplace_back(write_load, *started, rng(), typing, std::ref(stop));

    // The store keeps one row per wall minute; to have it store and score a fresh
    // minute at every short tick, the harness takes the current minute away again
    // (with its outbox row and score, in one transaction), as if not yet stored.
    const auto until =
        Clock::now() + std::chrono::milliseconds(200 + rng() % (typing ? 4000 : 2000));
    {
      Db db(db_path_);
      while (Clock::now() < until) {
        if (typing && db.open()) {
          scored_ += std::atoll(db.one("SELECT COUNT(*) FROM composite WHERE minute_start_utc = "
                                       "(CAST(strftime('%s','now') AS INTEGER) / 60) * 60")
                                    .c_str());
          db.exec(
              "BEGIN IMMEDIATE;"
              "DELETE FROM sync_outbox WHERE entity_id IN (SELECT id FROM features WHERE "
              "minute_start_utc = (CAST(strftime('%s','now') AS INTEGER) / 60) * 60);"
              "DELETE FROM composite WHERE minute_start_utc = "
              "(CAST(strftime('%s','now') AS INTEGER) / 60) * 60;"
              "DELETE FROM features WHERE minute_start_utc = "
              "(CAST(strftime('%s','now') AS INTEGER) / 60) * 60;"
              "UPDATE settings SET value = '0' WHERE key = 'baseline.computed_at_utc';"
              "COMMIT;");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + rng() % 200));
      }
    }
    kill(app.pid(), SIGKILL);
    ASSERT_TRUE(app.wait_exit(std::chrono::seconds(10)));
    EXPECT_TRUE(WIFSIGNALED(app.exit_status())) << what << ": ended before the kill";
    stop = true;
    for (auto& w : writers)
      w.join();
    check_after_kill(what);
    if (HasFatalFailure())
      return;
  }

  // The last start after all the kills succeeds and keeps every committed minute.
  typist.reset();
  RunningApp app({"--backend=loopback"}, app_env(std::nullopt));
  auto started = wait_started(app);
  ASSERT_TRUE(started) << "the start after the last kill failed";
  ASSERT_EQ(invoke(*started, "get_lifecycle_state").value("ok", false), true);
  check_kept("after the last kill");
  EXPECT_TRUE(ever_committed_) << "no kill ever landed after a stored minute";
  std::cout << "crash harness: " << kills << " kills, seed " << seed << ", " << scored_
            << " minutes scored, up to " << baselines_ << " baseline rows\n";
}

}  // namespace
