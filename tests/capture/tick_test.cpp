#include "capture/tick.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "capture/spawn.h"
#include "repos/settings.h"
#include "support/fake_clock.h"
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
  TickContext ctx() { return TickContext{db, handle, "dev-1", &clock}; }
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
  score_and_notify(*db, r.minute, "dev-1", &emitter);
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
    score_and_notify(*db, 1'699'999'980, "dev-1", &emitter, score);
  }
  ASSERT_EQ(emitter.events.size(), 3u);
  for (const auto& [name, payload] : emitter.events) {
    EXPECT_EQ(name, "app://dashboard-updated");
  }
}

TEST_F(Tick, AFailedInsertIsNotStored) {
  permit();
  // A stored minute that minute_exists cannot see would fail the insert; simplest
  // is to break the table so the insert fails.
  {
    auto locked = db->lock();
    ASSERT_TRUE(locked.conn().execute_batch("DROP TABLE sync_outbox").has_value());
  }
  const TickResult r = run_capture_tick(ctx());
  EXPECT_EQ(r.outcome, TickOutcome::InsertFailed);
  EXPECT_EQ(q("SELECT COUNT(*) FROM features"), "0");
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
  EXPECT_NO_THROW(score_and_notify(*db, 1'699'999'980, "dev-1", &emitter,
                                   [](db::AppDb&, int64_t) -> db::DbResult<void> { return {}; }));
}

}  // namespace
}  // namespace capture
