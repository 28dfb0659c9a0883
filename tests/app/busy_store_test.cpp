// The real binary capturing typing injected into an Xvfb while other programs get
// in the way of its store, as a user's other programs would: a database browser's
// open read transaction, a tool's BEGIN IMMEDIATE or BEGIN EXCLUSIVE across
// several ticks, the data folder deleted, another file renamed over the store.
// No minute is lost; while minutes wait for the store the lifecycle record says
// "storage" and the tray "Brimcast — cannot save data", and reading commands
// answer meanwhile.
//
// Most cases make every tick a minute of its own (BRIMCAST_TEST_TICK_IS_MINUTE),
// so a minute missing from the store is one the tick lost; one case runs on the
// real clock across a wall-minute boundary.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "repos/settings.h"
#include "support/app_env.h"
#include "support/file_text.h"
#include "support/sql_probe.h"
#include "support/typist.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::count_of;
using testsupport::read_all;

constexpr auto kShortTick = 400ms;
constexpr const char* kSavingPaused = "Brimcast \u2014 cannot save data";
constexpr const char* kActive = "Brimcast \u2014 tracking active";

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 90s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class BusyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));
    data_ = dirs_.data / config::app_config().identifier;
    store_ = data_ / db::AppDb::kFileName;
    log_ = dirs_.root.path() / "stderr.log";
    auto xvfb = testsupport::Xvfb::start();
    ASSERT_TRUE(xvfb) << xvfb.error();
    xvfb_.emplace(std::move(*xvfb));
    // Onboarded, with input access granted.
    auto db = db::AppDb::open(data_);
    ASSERT_TRUE(db) << db.error().to_string();
    for (auto [key, value] : {std::pair{"onboarding_complete", "true"},
                              std::pair{"accessibility_permission", "granted"}})
      ASSERT_TRUE(repos::settings::set_setting(**db, key, value));
  }

  // Starts the binary on the Xvfb with its listener running and typing going on.
  void start(std::vector<std::string> env) {
    env.push_back("DISPLAY=" + xvfb_->display());
    app_.emplace(std::vector<std::string>{"--backend=loopback"}, std::move(env), log_);
    ASSERT_TRUE(app_->started());
    const std::string line = app_->read_line(60s);
    at_ = apptest::parse_start_line(line);
    ASSERT_TRUE(at_) << "start line: " << line << "\n" << read_all(log_);
    ASSERT_EQ(invoke("refresh_permissions").value("ok", false), true);
    typist_.emplace(xvfb_->display());
  }
  void start_with_a_minute_per_tick() {
    start({"BRIMCAST_TEST_TICK_MS=" + std::to_string(kShortTick.count()),
           "BRIMCAST_TEST_TICK_IS_MINUTE=1"});
  }

  json invoke(const std::string& cmd, json args = json::object()) {
    return apptest::invoke_loopback(*at_, cmd, std::move(args));
  }
  std::string tray_state() {
    return invoke("get_lifecycle_state").value("value", json::object()).value("trayState", "");
  }
  std::string tooltip() {
    httplib::Client c("127.0.0.1", at_->port);
    c.set_read_timeout(30, 0);
    auto res = c.Get("/ipc/tray?id=brimcast-tray", {{"Authorization", "Bearer " + at_->token}});
    if (!res || res->status != 200)
      return "no answer";
    return json::parse(res->body, nullptr, false).value("tooltip", "");
  }

  // A read-only connection of its own to the file at the store's path, which
  // never creates one there.
  db::DbResult<db::Connection> reader() {
    return db::Connection::open("file:" + store_.string() + "?mode=ro", util::system_clock());
  }
  // What the store at its path holds right now.
  std::vector<int64_t> minutes() {
    std::vector<int64_t> out;
    auto conn = reader();
    if (!conn)
      return out;
    for (const auto& row :
         testsupport::query_rows(*conn, "SELECT minute_start_utc FROM features ORDER BY 1")) {
      out.push_back(std::atoll(row.at(0).c_str()));
    }
    return out;
  }
  std::string one(const std::string& sql) {
    auto conn = reader();
    return conn ? testsupport::query_one(*conn, sql) : conn.error().to_string();
  }
  // Minutes missing between the first stored minute and the last.
  static int gaps(const std::vector<int64_t>& m) {
    int missing = 0;
    for (std::size_t i = 1; i < m.size(); ++i)
      missing += static_cast<int>((m[i] - m[i - 1]) / 60 - 1);
    return missing;
  }
  bool more_minutes_than(std::size_t n) { return minutes().size() > n; }

  testsupport::IsolatedUserDirs dirs_;
  fs::path data_, store_, log_;
  std::optional<testsupport::Xvfb> xvfb_;
  std::optional<apptest::RunningApp> app_;
  std::optional<apptest::StartLine> at_;
  std::optional<testsupport::Typist> typist_;
};

TEST_F(BusyStore, NoMinuteIsLostWhileAnotherProgramHoldsTheStore) {
  ASSERT_NO_FATAL_FAILURE(start_with_a_minute_per_tick());
  ASSERT_TRUE(wait_for([&] { return minutes().size() >= 2; })) << read_all(log_);

  struct Lock {
    const char* what;
    const char* sql;
    bool blocks_writing;
  };
  int write_locks = 0;
  for (const Lock lock : {Lock{"a reader's open transaction",
                               "BEGIN; SELECT COUNT(*) FROM features, settings;", false},
                          Lock{"BEGIN IMMEDIATE", "BEGIN IMMEDIATE;", true},
                          Lock{"BEGIN EXCLUSIVE", "BEGIN EXCLUSIVE;", true}}) {
    SCOPED_TRACE(lock.what);
    auto outside = db::Connection::open(store_.string(), util::system_clock());
    ASSERT_TRUE(outside) << outside.error().to_string();
    ASSERT_TRUE(outside->execute_batch(lock.sql)) << lock.what;
    const std::vector<int64_t> before = minutes();
    if (lock.blocks_writing) {
      ++write_locks;
      ASSERT_TRUE(wait_for([&] { return tray_state() == "storage"; })) << read_all(log_);
      // The icon is told on the main loop, after the record changed.
      EXPECT_TRUE(wait_for([&] { return tooltip() == kSavingPaused; })) << tooltip();
      // Reading commands answer meanwhile.
      EXPECT_EQ(invoke("get_dashboard_state").value("ok", false), true);
      const json snapshot = invoke("get_data_inspector_snapshot");
      EXPECT_EQ(snapshot.value("ok", false), true) << snapshot.dump();
      // Capture stays permitted: the lock is no reason to stop listening.
      EXPECT_EQ(snapshot["value"]["capture"]["listening"], true) << snapshot.dump();
      // The lock lasts a few more ticks; the minutes they finish wait.
      std::this_thread::sleep_for(kShortTick * 5);
      EXPECT_EQ(minutes(), before) << "nothing got past the lock";
      EXPECT_EQ(tray_state(), "storage");
    } else {
      // The tick writes past a reader.
      ASSERT_TRUE(wait_for([&] { return more_minutes_than(before.size() + 3); })) << read_all(log_);
      EXPECT_EQ(tray_state(), "active");
    }
    const int64_t last_before = before.back();
    ASSERT_TRUE(outside->execute_batch("COMMIT;"));

    ASSERT_TRUE(wait_for([&] { return tray_state() == "active"; })) << read_all(log_);
    EXPECT_TRUE(wait_for([&] { return tooltip() == kActive; })) << tooltip();
    const std::size_t released = minutes().size();
    ASSERT_TRUE(wait_for([&] { return more_minutes_than(released); })) << "ticking goes on";

    const std::vector<int64_t> after = minutes();
    EXPECT_EQ(gaps(after), 0) << "minutes lost under " << lock.what;
    const std::string late = one("SELECT COUNT(*) FROM features WHERE minute_start_utc > " +
                                 std::to_string(last_before));
    const std::string typed =
        one("SELECT COUNT(*) FROM features WHERE active = 1 AND minute_start_utc > " +
            std::to_string(last_before));
    EXPECT_NE(typed, "0") << "the typing of the minutes that waited was kept";
    std::cout << lock.what << ": " << gaps(after) << " minutes lost, " << late
              << " minutes stored since it began\n";
    EXPECT_EQ(one("SELECT COUNT(*) FROM features f WHERE NOT EXISTS "
                  "(SELECT 1 FROM sync_outbox o WHERE o.entity_id = f.id)"),
              "0")
        << "every minute has its outbox row";
  }

  const std::string log = read_all(log_);
  EXPECT_EQ(count_of(log, "minutes are kept in memory until the store takes them"), write_locks)
      << log;
  EXPECT_EQ(count_of(log, "saving resumed: "), write_locks) << log;
  EXPECT_EQ(count_of(log, "went unsaved"), 0) << log;
}

// The real clock: the tick stores one row per wall minute, so the lock is held
// until the next minute begins and that minute has to wait.
TEST_F(BusyStore, AMinuteThatWaitedOnTheRealClockIsStoredLate) {
  ASSERT_NO_FATAL_FAILURE(start({"BRIMCAST_TEST_TICK_MS=700"}));
  ASSERT_TRUE(wait_for([&] { return !minutes().empty(); })) << read_all(log_);
  // The first minute is scored too (its baseline run stamps the time), or on a
  // loaded machine the lock could pause its scoring instead of the next minute.
  ASSERT_TRUE(wait_for([&] {
    return std::atoll(
               one("SELECT value FROM settings WHERE key = 'baseline.computed_at_utc'").c_str()) >
           0;
  })) << read_all(log_);
  auto outside = db::Connection::open(store_.string(), util::system_clock());
  ASSERT_TRUE(outside) << outside.error().to_string();
  ASSERT_TRUE(outside->execute_batch("BEGIN IMMEDIATE;"));
  const std::vector<int64_t> before = minutes();
  ASSERT_TRUE(wait_for([&] { return tray_state() == "storage"; }, 150s)) << read_all(log_);
  EXPECT_TRUE(wait_for([&] { return tooltip() == kSavingPaused; })) << tooltip();
  ASSERT_TRUE(outside->execute_batch("COMMIT;"));
  ASSERT_TRUE(wait_for([&] { return tray_state() == "active"; })) << read_all(log_);

  const std::vector<int64_t> after = minutes();
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(gaps(after), 0);
  EXPECT_EQ(count_of(read_all(log_), "saving resumed: 1 minute written late"), 1) << read_all(log_);
}

TEST_F(BusyStore, TheStoreFollowsItsPathWhileCapturing) {
  ASSERT_NO_FATAL_FAILURE(start_with_a_minute_per_tick());
  ASSERT_EQ(invoke("set_setting", {{"key", "working_hours.start"}, {"value", "09:30"}})
                .value("ok", false),
            true);
  ASSERT_TRUE(wait_for([&] { return minutes().size() >= 3; })) << read_all(log_);

  // The data folder deleted: two ticks later the store is back at its path.
  std::vector<int64_t> earlier = minutes();
  fs::remove_all(data_);
  ASSERT_TRUE(wait_for([&] {
    const auto now = minutes();
    return now.size() >= earlier.size() + 2 && now.front() == earlier.front();
  })) << read_all(log_);
  std::vector<int64_t> now = minutes();
  EXPECT_TRUE(std::includes(now.begin(), now.end(), earlier.begin(), earlier.end()));
  EXPECT_EQ(gaps(now), 0);
  EXPECT_EQ(one("SELECT value FROM settings WHERE key = 'working_hours.start'"), "09:30");
  EXPECT_EQ(one("SELECT value FROM settings WHERE key = 'onboarding_complete'"), "true");
  EXPECT_EQ(fs::status(data_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(store_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(count_of(read_all(log_), "was gone: the open store is written back there"), 1);
  // The instance lock went with the folder: it is made and held again, so a later
  // start finds the store taken instead of becoming a second writer.
  const fs::path lock = data_ / "brimcast.lock";
  EXPECT_TRUE(wait_for([&] {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0)
      ::close(fd);
    return held;
  })) << read_all(log_);

  // Another file renamed over the store: it is kept beside it as it is.
  earlier = minutes();
  const fs::path other = dirs_.root.path() / "other.db";
  {
    auto conn = db::Connection::open(other.string(), util::system_clock());
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE mine (x); INSERT INTO mine VALUES (42);"));
  }
  fs::rename(other, store_);
  ASSERT_TRUE(wait_for([&] {
    const auto m = minutes();
    return m.size() >= earlier.size() + 2 && m.front() == earlier.front();
  })) << read_all(log_);
  now = minutes();
  EXPECT_TRUE(std::includes(now.begin(), now.end(), earlier.begin(), earlier.end()));
  EXPECT_EQ(gaps(now), 0);
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(data_)) {
    if (e.path().filename().string().starts_with("brimcast.db.replaced-"))
      kept.push_back(e.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].filename().string().size(), std::string("brimcast.db.replaced-").size() + 16)
      << kept[0];
  auto theirs = db::Connection::open(kept[0].string(), util::system_clock());
  ASSERT_TRUE(theirs);
  EXPECT_EQ(testsupport::query_one(*theirs, "SELECT x FROM mine"), "42");
  const std::string log = read_all(log_);
  EXPECT_EQ(count_of(log, "another file stood at"), 1) << log;
  EXPECT_NE(log.find(kept[0].filename().string()), std::string::npos) << log;
}

}  // namespace
