#include "capture/tick.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "capture/spawn.h"
#include "repos/settings.h"
#include "support/app_env.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/sql_probe.h"

namespace capture {
namespace {

using namespace std::chrono_literals;

// Records every emitted event.
class RecordingEmitter final : public commands::dashboard::Emitter {
 public:
  util::Result<void, std::string> emit(std::string_view event,
                                       const nlohmann::ordered_json& payload) override {
    std::lock_guard<std::mutex> lock(mu);
    events.emplace_back(std::string(event), payload);
    return {};
  }
  std::mutex mu;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
};

class Tick : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::AppDb::open(dir.path(), clock);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db = *opened;
    handle = CaptureHandle::create(clock);
  }
  void set(std::string_view key, std::string_view value) {
    ASSERT_TRUE(repos::settings::set_setting(*db, key, value).has_value());
  }
  void permit() {
    set("onboarding_complete", "true");
    set("accessibility_permission", "granted");
  }
  TickContext ctx() {
    return TickContext{db,     handle,  "dev-1",
                       &clock, backlog, [this](bool paused) { saving_changes.push_back(paused); }};
  }
  void push(CaptureEvent e) {
    std::lock_guard<std::mutex> lock(handle.buffer->mu);
    handle.buffer->events.push(e);
  }
  std::size_t buffered() {
    std::lock_guard<std::mutex> lock(handle.buffer->mu);
    return handle.buffer->events.size();
  }
  std::string q(const std::string& sql) {
    auto locked = db->lock();
    return testsupport::query_one(locked.conn(), sql);
  }
  void type_keys(int n, int backspaces, std::chrono::milliseconds every) {
    for (int i = 0; i < n; ++i) {
      clock.advance_monotonic(every);
      CaptureEvent e;
      e.kind = CaptureEventKind::KeyDown;
      e.key_id = 38;
      e.is_backspace = i < backspaces;
      push(e);
    }
  }

  testsupport::ScratchDir dir;
  testsupport::FakeClock clock{1'700'000'000};
  std::shared_ptr<db::AppDb> db;
  CaptureHandle handle;
  std::shared_ptr<MinuteBacklog> backlog = std::make_shared<MinuteBacklog>();
  std::vector<bool> saving_changes;
};

TEST_F(Tick, NotPermittedEmptiesTheBufferAndStoresNothing) {
  const std::pair<const char*, const char*> refusals[] = {{"onboarding_complete", "false"},
                                                          {"tracking_paused", "true"},
                                                          {"accessibility_permission", "denied"}};
  for (const auto& [key, value] : refusals) {
    permit();
    set("tracking_paused", "false");
    set(key, value);
    handle.allowed->store(true);
    type_keys(40, 0, 10ms);
    const TickResult r = run_capture_tick(ctx());
    EXPECT_EQ(r.outcome, TickOutcome::NotPermitted) << key;
    EXPECT_FALSE(handle.allowed->load()) << key;
    EXPECT_EQ(buffered(), 0u) << key;
    EXPECT_EQ(q("SELECT COUNT(*) FROM features"), "0") << key;
  }
  // Resuming stores again from the next tick.
  permit();
  set("tracking_paused", "false");
  const TickResult resumed = run_capture_tick(ctx());
  EXPECT_EQ(resumed.outcome, TickOutcome::Stored);
  EXPECT_TRUE(handle.allowed->load());
  EXPECT_EQ(q("SELECT COUNT(*) FROM features"), "1");
}

// Each tick asks the watch once more while no listener runs though capture is
// wanted — whatever the stored permission says, since losing the listener stores
// "denied" — and never while one runs, tracking is paused or onboarding is not done.
TEST_F(Tick, AsksTheWatchWhileNoListenerRunsThoughCaptureIsWanted) {
  struct Case {
    const char* name;
    bool listening;
    const char* onboarding;
    const char* paused;
    const char* permission;
    bool asked;
  };
  const Case cases[] = {
      {"listener gone, access lost", false, "true", "false", "denied", true},
      {"listener gone, still granted", false, "true", "false", "granted", true},
      {"never granted", false, "true", "false", "never", true},
      {"listener running", true, "true", "false", "granted", false},
      {"paused", false, "true", "true", "denied", false},
      {"not onboarded", false, "false", "false", "denied", false},
  };
  int asked = 0;
  handle.watch = std::make_shared<const ListenerWatch>(ListenerWatch{{}, [&asked] { ++asked; }});
  for (const auto& c : cases) {
    set("onboarding_complete", c.onboarding);
    set("tracking_paused", c.paused);
    set("accessibility_permission", c.permission);
    handle.listener_started->store(c.listening);
    asked = 0;
    (void)run_capture_tick(ctx());
    EXPECT_EQ(asked, c.asked ? 1 : 0) << c.name;
  }
  // Without a watch the tick goes on as before.
  handle.watch.reset();
  handle.listener_started->store(false);
  permit();
  set("tracking_paused", "false");
  clock.set_utc(1'700'000'060);
  EXPECT_EQ(run_capture_tick(ctx()).outcome, TickOutcome::Stored);
}

TEST_F(Tick, FirstTickStoresAnInactiveRowAndASecondInTheMinuteNothing) {
  permit();
  const TickResult first = run_capture_tick(ctx());
  EXPECT_EQ(first.outcome, TickOutcome::Stored);
  EXPECT_TRUE(handle.allowed->load());
  EXPECT_EQ(first.minute, 1'699'999'980);
  EXPECT_EQ(first.drained, 0u);
  EXPECT_FALSE(first.features.active);
  EXPECT_EQ(q("SELECT minute_start_utc || ' ' || active || ' ' || IFNULL(backspace_rate, 'NULL') "
              "FROM features"),
            "1699999980 0 NULL");

  // Later in the same UTC minute: the drained events are discarded.
  clock.set_utc(1'700'000'039);
  type_keys(40, 0, 10ms);
  const TickResult second = run_capture_tick(ctx());
  EXPECT_EQ(second.outcome, TickOutcome::MinuteExists);
  EXPECT_EQ(second.drained, 40u);
  EXPECT_EQ(buffered(), 0u);
  EXPECT_EQ(q("SELECT COUNT(*) FROM features"), "1");

  // The next minute stores again.
  clock.set_utc(1'700'000'040);
  EXPECT_EQ(run_capture_tick(ctx()).outcome, TickOutcome::Stored);
  EXPECT_EQ(q("SELECT COUNT(*) FROM features"), "2");
}

TEST_F(Tick, DrainsTheLastSixtySecondsOnly) {
  permit();
  // Events at 10 s, 20 s (exactly the window start) and 21 s; the tick runs at 80 s.
  clock.advance_monotonic(10s);
  push(CaptureEvent{});
  clock.advance_monotonic(10s);
  push(CaptureEvent{});
  clock.advance_monotonic(1s);
  push(CaptureEvent{});
  clock.advance_monotonic(59s);
  const TickResult r = run_capture_tick(ctx());
  EXPECT_EQ(r.outcome, TickOutcome::Stored);
  EXPECT_EQ(r.drained, 1u);
  EXPECT_EQ(buffered(), 2u);  // left for the retention of later pushes
}

TEST_F(Tick, TypingBecomesAnActiveRowThenAScoreAndAnEvent) {
  permit();
  clock.advance_monotonic(1s);
  type_keys(40, 5, 150ms);
  const TickResult r = run_capture_tick(ctx());
  ASSERT_EQ(r.outcome, TickOutcome::Stored);
  EXPECT_TRUE(r.features.active);
  EXPECT_EQ(q("SELECT active || ' ' || backspace_rate || ' ' || median_iki FROM features"),
            "1 0.125 150000.0");

  RecordingEmitter emitter;
  score_waiting_minutes(ctx(), backlog->take_for_scoring(r.stored), &emitter);
  EXPECT_EQ(
      q("SELECT COUNT(*) FROM composite WHERE minute_start_utc = " + std::to_string(r.minute)),
      "1");
  ASSERT_EQ(emitter.events.size(), 1u);
  EXPECT_EQ(emitter.events[0].first, "app://dashboard-updated");
  EXPECT_EQ(emitter.events[0].second["deviceId"], "dev-1");
}

TEST_F(Tick, TheDashboardIsRefreshedWhateverTheScoringDoes) {
  RecordingEmitter emitter;
  const ScoreFunction outcomes[] = {
      [](db::AppDb&, int64_t) -> db::DbResult<void> {
        return util::unexpected(db::DbError::no_row());
      },
      [](db::AppDb&, int64_t) -> db::DbResult<void> { throw std::runtime_error("boom"); },
      [](db::AppDb&, int64_t) -> db::DbResult<void> { throw 42; },
  };
  for (const auto& score : outcomes) {
    score_waiting_minutes(ctx(), {1'699'999'980}, &emitter, score);
  }
  ASSERT_EQ(emitter.events.size(), 3u);
  for (const auto& [name, payload] : emitter.events) {
    EXPECT_EQ(name, "app://dashboard-updated");
  }
}

// Another program's connection to the store (a database browser, a backup tool),
// in one of the transactions such a program holds for minutes at a time.
class OutsideConnection {
 public:
  OutsideConnection(const std::filesystem::path& file, const std::string& begin) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, begin.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << begin << ": " << sqlite3_errmsg(db_);
  }
  ~OutsideConnection() { sqlite3_close(db_); }
  void end() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

// While another program holds the store's write lock, each finished minute is kept
// in memory and saving shows as paused; the first tick after it lets go writes
// them, oldest first, before its own. A reader holds nothing off at all.
TEST_F(Tick, MinutesTheStoreWillNotTakeWaitAndGoInFirstWhenItCan) {
  struct Case {
    const char* what;
    const char* begin;
    bool holds_writes;
  };
  const Case cases[] = {
      {"a read transaction", "BEGIN; SELECT COUNT(*) FROM features;", false},
      {"BEGIN IMMEDIATE", "BEGIN IMMEDIATE", true},
      {"BEGIN EXCLUSIVE", "BEGIN EXCLUSIVE", true},
  };
  permit();
  int64_t at = 1'700'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    saving_changes.clear();
    testsupport::LogCapture log("brimcast_lib::capture");
    std::vector<int64_t> minutes;
    {
      OutsideConnection outside(dir.path() / "brimcast.db", c.begin);
      for (int i = 0; i < 2; ++i) {
        clock.set_utc(at += 60);
        type_keys(40, 2 * i, 100ms);
        const TickResult r = run_capture_tick(ctx());
        minutes.push_back(r.minute);
        EXPECT_EQ(r.outcome, c.holds_writes ? TickOutcome::Kept : TickOutcome::Stored);
        EXPECT_TRUE(r.features.active);
        EXPECT_EQ(db->saving_paused(), c.holds_writes);
      }
      EXPECT_EQ(backlog->unwritten(), c.holds_writes ? 2u : 0u);
      outside.end();
    }
    clock.set_utc(at += 60);
    const TickResult r = run_capture_tick(ctx());
    minutes.push_back(r.minute);
    EXPECT_EQ(r.outcome, TickOutcome::Stored);
    EXPECT_EQ(r.stored, c.holds_writes ? minutes : std::vector<int64_t>{r.minute});
    EXPECT_FALSE(db->saving_paused());
    const std::vector<bool> told =
        c.holds_writes ? std::vector<bool>{true, false} : std::vector<bool>{};
    EXPECT_EQ(saving_changes, told);

    const std::string since = std::to_string(minutes.front());
    EXPECT_EQ(q("SELECT group_concat(active || ':' || IFNULL(backspace_rate, '-'), ' ') FROM "
                "(SELECT * FROM features WHERE minute_start_utc >= " +
                since + " ORDER BY minute_start_utc)"),
              "1:0.0 1:0.05 0:-");
    EXPECT_EQ(q("SELECT COUNT(*) FROM sync_outbox o JOIN features f ON f.id = o.entity_id "
                "WHERE f.minute_start_utc >= " +
                since),
              "3");
    const std::vector<std::string> lines = log.lines();
    if (c.holds_writes) {
      ASSERT_EQ(lines.size(), 2u) << "once when it begins, once when it ends";
      EXPECT_EQ(lines[0].rfind("[warning] insert_feature_minute: database is locked; minutes are "
                               "kept in memory until the store takes them",
                               0),
                0u)
          << lines[0];
      EXPECT_EQ(lines[1], "[info] saving resumed: 2 minutes written late");
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{});
    }
  }
}

// A settings read that fails (the store held by another program) keeps the last
// known answer for that tick: capture that was permitted is not stopped, its buffer
// not emptied; capture that was not permitted stays so.
TEST_F(Tick, AFailedSettingsReadKeepsTheLastKnownPermission) {
  permit();
  for (const bool last_known : {true, false}) {
    SCOPED_TRACE(last_known);
    clock.set_utc(clock.now_utc() + 60);
    handle.allowed->store(last_known);
    type_keys(40, 0, 100ms);
    {
      auto locked = db->lock();
      ASSERT_TRUE(locked->execute_batch("ALTER TABLE settings RENAME TO settings_away"));
    }
    const TickResult r = run_capture_tick(ctx());
    {
      auto locked = db->lock();
      ASSERT_TRUE(locked->execute_batch("ALTER TABLE settings_away RENAME TO settings"));
    }
    EXPECT_EQ(handle.allowed->load(), last_known);
    EXPECT_EQ(r.outcome, last_known ? TickOutcome::Stored : TickOutcome::NotPermitted);
    EXPECT_EQ(r.features.active, last_known);
    EXPECT_EQ(buffered(), 0u);
  }
}

// A score that cannot be written is scored again after the next tick, before the
// minutes stored since, and saving shows as paused until it is written.
TEST_F(Tick, AScoreThatFailsIsScoredAgainFirst) {
  permit();
  std::vector<int64_t> scored;
  int failures = 1;
  const ScoreFunction score = [&](db::AppDb& store, int64_t minute) -> db::DbResult<void> {
    scored.push_back(minute);
    if (failures-- > 0) {
      return util::unexpected(db::DbError::engine(SQLITE_BUSY, "database is locked"));
    }
    return score_minute(store, minute);
  };
  RecordingEmitter emitter;
  std::vector<int64_t> minutes;
  for (int i = 0; i < 2; ++i) {
    clock.set_utc(1'700'000'000 + 60 * i);
    type_keys(40, 3, 100ms);
    const TickResult r = run_capture_tick(ctx());
    ASSERT_EQ(r.outcome, TickOutcome::Stored);
    minutes.push_back(r.minute);
    score_waiting_minutes(ctx(), backlog->take_for_scoring(r.stored), &emitter, score);
    EXPECT_EQ(db->saving_paused(), i == 0);
  }
  EXPECT_EQ(scored, (std::vector<int64_t>{minutes[0], minutes[0], minutes[1]}));
  EXPECT_EQ(q("SELECT group_concat(minute_start_utc - " + std::to_string(minutes[0]) +
              ", ' ') FROM (SELECT minute_start_utc FROM composite ORDER BY 1)"),
            "0 60");
  EXPECT_EQ(saving_changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(emitter.events.size(), 2u) << "each scoring run refreshes the dashboard";
}

// The backlog keeps at most 24 hours: beyond that the oldest minutes go, each
// time with a warning saying how many.
TEST(MinuteBacklogCap, TheOldestGoBeyondADay) {
  MinuteBacklog backlog;
  testsupport::LogCapture log("brimcast_lib::capture");
  for (int64_t i = 0; i < static_cast<int64_t>(MinuteBacklog::kMaxMinutes) + 2; ++i) {
    backlog.keep(FinishedMinute{60 * i, {}});
  }
  EXPECT_EQ(backlog.unwritten(), MinuteBacklog::kMaxMinutes);
  EXPECT_EQ(backlog.oldest_unwritten()->minute, 120);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>(
                2, "[warning] 1 minute waited 24 hours for the store and went unsaved"));
  EXPECT_EQ(backlog.settle(), std::optional<bool>(true));
  EXPECT_EQ(backlog.settle(), std::nullopt) << "told once";
}

// The data folder deleted while capture runs: the tick writes its open store back
// to the path, with every earlier row and setting, and stores its minute there.
TEST_F(Tick, ATickWritesTheStoreBackWhenItsFolderWasDeleted) {
  permit();
  ASSERT_EQ(run_capture_tick(ctx()).outcome, TickOutcome::Stored);
  set("founder.email", "a@b.c");
  std::filesystem::remove_all(dir.path());
  ASSERT_FALSE(std::filesystem::exists(dir.path() / "brimcast.db"));

  testsupport::LogCapture log("brimcast_lib::capture");
  clock.set_utc(1'700'000'060);
  EXPECT_EQ(run_capture_tick(ctx()).outcome, TickOutcome::Stored);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[warning] " + (dir.path() / "brimcast.db").string() +
                                     " was gone: the open store is written back "
                                     "there"});
  EXPECT_EQ(testsupport::mode_of(dir.path()), 0700);
  EXPECT_EQ(testsupport::mode_of(dir.path() / "brimcast.db"), 0600);
  auto conn = db::Connection::open((dir.path() / "brimcast.db").string(), clock);
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ(testsupport::query_one(*conn,
                                   "SELECT group_concat(minute_start_utc, ' ') FROM "
                                   "(SELECT minute_start_utc FROM features ORDER BY 1)"),
            "1699999980 1700000040");
  EXPECT_EQ(testsupport::query_one(*conn, "SELECT value FROM settings WHERE key = 'founder.email'"),
            "a@b.c");
}

TEST(TickSchedule, MissedTicksAreSkipped) {
  using tp = std::chrono::steady_clock::time_point;
  const tp first{};
  struct Case {
    std::chrono::seconds now, want;
  };
  const Case cases[] = {{0s, 60s}, {1s, 60s}, {59s, 60s}, {60s, 120s}, {61s, 120s}, {250s, 300s}};
  for (const Case& c : cases) {
    EXPECT_EQ(next_tick_after(first, 60s, first + c.now), first + c.want) << c.now.count();
  }
}

TEST_F(Tick, SpawnRunsTheFirstTickAtOnceAndKeepsTicking) {
  permit();
  asio::io_context io;
  asio::thread_pool pool(1);
  auto emitter = std::make_shared<RecordingEmitter>();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<TickOutcome> outcomes;
  std::optional<CaptureHandle> managed;

  SpawnOptions opts;
  opts.tasks = &io;
  opts.blocking = &pool;
  opts.db = db;
  opts.device_id = "dev-1";
  opts.emitter = emitter;
  opts.manage = [&](const CaptureHandle& h) { managed = h; };
  opts.clock = &clock;
  opts.period = 50ms;
  opts.on_tick = [&](const TickResult& r) {
    std::lock_guard<std::mutex> lock(mu);
    outcomes.push_back(r.outcome);
    cv.notify_all();
  };
  CaptureHandle h = spawn(std::move(opts));
  ASSERT_TRUE(managed.has_value());
  EXPECT_EQ(managed->buffer.get(), h.buffer.get());
  EXPECT_TRUE(h.allowed->load());
  std::thread runner([&] { io.run(); });
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return outcomes.size() >= 3; }));
  }
  io.stop();
  runner.join();
  pool.join();
  // The fake wall clock stands still: one row, later ticks find it.
  EXPECT_EQ(outcomes[0], TickOutcome::Stored);
  EXPECT_EQ(outcomes[1], TickOutcome::MinuteExists);
  EXPECT_EQ(q("SELECT COUNT(*) FROM features"), "1");
  EXPECT_EQ(emitter->events.size(), 1u);  // an inactive minute is not scored, still emitted
}

// A scheduler the test moves by hand: callbacks run when the test lets them.
class ManualScheduler final : public TickScheduler {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  time_point now() const override { return now_; }
  void run_at(time_point at, std::function<void()> fn) override {
    pending_.emplace_back(at, std::move(fn));
  }
  void set_now(time_point t) { now_ = t; }
  // Runs what is due now, including what the callbacks schedule for now.
  void run_due() {
    for (std::size_t i = 0; i < pending_.size();) {
      if (pending_[i].first <= now_) {
        auto fn = std::move(pending_[i].second);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        fn();
        i = 0;
      } else {
        ++i;
      }
    }
  }
  std::vector<time_point> deadlines() const {
    std::vector<time_point> out;
    for (const auto& p : pending_) {
      out.push_back(p.first);
    }
    return out;
  }
  void clear() { pending_.clear(); }  // the callbacks hold the task

 private:
  time_point now_{};
  std::vector<std::pair<time_point, std::function<void()>>> pending_;
};

class ScheduledTick : public Tick {
 protected:
  using time_point = ManualScheduler::time_point;
  void TearDown() override { scheduler->clear(); }
  SpawnOptions options() {
    SpawnOptions opts;
    opts.scheduler = scheduler;
    opts.db = db;
    opts.device_id = "dev-1";
    opts.clock = &clock;
    opts.period = 400ms;
    return opts;
  }
  time_point at(std::chrono::milliseconds ms) const { return time_point{} + ms; }
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
};

TEST_F(ScheduledTick, ATickThatOverrunsIsFollowedByOneAtOnceThenTheSchedule) {
  permit();
  std::vector<time_point> fired;
  SpawnOptions opts = options();
  opts.on_tick = [&](const TickResult&) {
    fired.push_back(scheduler->now());
    if (fired.size() == 1) {
      scheduler->set_now(at(1000ms));  // past the ticks due at 400 and 800 ms
    }
  };
  (void)spawn(std::move(opts));
  scheduler->run_due();
  // The overdue tick runs as soon as the long one ends; the missed one is not
  // fired as well, and the next waits for the schedule's point at 1200 ms.
  ASSERT_EQ(fired, (std::vector<time_point>{at(0ms), at(1000ms)}));
  EXPECT_EQ(scheduler->deadlines(), std::vector<time_point>{at(1200ms)});
  scheduler->set_now(at(1199ms));
  scheduler->run_due();
  EXPECT_EQ(fired.size(), 2u);
  scheduler->set_now(at(1200ms));
  scheduler->run_due();
  EXPECT_EQ(fired.back(), at(1200ms));
}

// Quitting while another program still holds the store: the minutes kept so far
// get one more try as the store closes, and go in once it takes them.
TEST_F(ScheduledTick, TheShutdownWritesTheMinutesThatWaited) {
  permit();
  auto stop = std::make_shared<TickStop>();
  SpawnOptions opts = options();
  opts.stop = stop;
  std::vector<TickResult> ticks;
  opts.on_tick = [&](const TickResult& r) { ticks.push_back(r); };
  {
    OutsideConnection outside(dir.path() / "brimcast.db", "BEGIN IMMEDIATE");
    (void)spawn(std::move(opts));
    scheduler->run_due();
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks.front().outcome, TickOutcome::Kept);
    EXPECT_EQ(q("SELECT COUNT(*) FROM features"), "0");
    outside.end();
  }
  stop->request();
  {
    testsupport::LogCapture log("brimcast_lib::capture");
    stop->write_waiting_minutes();
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[info] saving resumed: 1 minute written late"});
  }
  EXPECT_EQ(q("SELECT COUNT(*) FROM features WHERE minute_start_utc = " +
              std::to_string(ticks.front().minute)),
            "1");
  EXPECT_EQ(q("SELECT COUNT(*) FROM sync_outbox"), "1");
  EXPECT_FALSE(db->saving_paused());

  // A store still held at the last try loses what waited, and says so.
  stop = std::make_shared<TickStop>();
  opts = options();
  opts.stop = stop;
  clock.set_utc(clock.now_utc() + 60);
  OutsideConnection outside(dir.path() / "brimcast.db", "BEGIN IMMEDIATE");
  (void)spawn(std::move(opts));
  scheduler->run_due();
  stop->request();
  testsupport::LogCapture last_try("brimcast_lib::capture");
  stop->write_waiting_minutes();
  outside.end();
  EXPECT_EQ(q("SELECT COUNT(*) FROM features"), "1");
  EXPECT_EQ(last_try.count("quitting with 1 minute the store did not take: they are lost"), 1u)
      << last_try.text();
}

TEST_F(ScheduledTick, ATickThatThrowsIsFollowedByTheNext) {
  permit();
  std::vector<time_point> fired;
  SpawnOptions opts = options();
  opts.on_tick = [&](const TickResult&) {
    fired.push_back(scheduler->now());
    if (fired.size() == 1) {
      throw std::runtime_error("boom");
    }
  };
  (void)spawn(std::move(opts));
  EXPECT_NO_THROW(scheduler->run_due());
  EXPECT_EQ(scheduler->deadlines(), std::vector<time_point>{at(400ms)});
  scheduler->set_now(at(400ms));
  scheduler->run_due();
  EXPECT_EQ(fired, (std::vector<time_point>{at(0ms), at(400ms)}));
}

// An emitter that fails by throwing.
class ThrowingEmitter final : public commands::dashboard::Emitter {
 public:
  util::Result<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override {
    throw std::runtime_error("window gone");
  }
};

TEST_F(Tick, AnEmitThatThrowsDoesNotEscapeTheScoringTask) {
  ThrowingEmitter emitter;
  EXPECT_NO_THROW(
      score_waiting_minutes(ctx(), {1'699'999'980}, &emitter,
                            [](db::AppDb&, int64_t) -> db::DbResult<void> { return {}; }));
}

}  // namespace
}  // namespace capture
