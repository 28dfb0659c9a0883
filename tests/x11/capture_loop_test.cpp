// The whole capture loop against a real X server: keys injected through XTest go
// through the listener, the event callback and the buffer, and one tick driven by
// the test's clock stores them as an active minute, which the pipeline then scores.
#include <gtest/gtest.h>
// Xlib's macros clash with gtest: include it after.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "capture/capture_handle.h"
#include "capture/tick.h"
#include "commands/data_inspector/snapshot.h"
#include "repos/settings.h"
#include "support/fake_clock.h"
#include "support/scratch_dir.h"
#include "support/sql_probe.h"
#include "support/wait_for.h"
#include "support/xvfb.h"
#include "tapline/listener.h"

namespace capture {
namespace {

using namespace std::chrono_literals;

class NullEmitter final : public commands::dashboard::Emitter {
 public:
  util::Result<void, std::string> emit(std::string_view, const nlohmann::ordered_json&) override {
    ++count;
    return {};
  }
  int count = 0;
};

class CaptureLoopOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = testsupport::Xvfb::start();
    ASSERT_TRUE(x) << x.error();
    xvfb_.emplace(std::move(*x));
    inject_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(inject_, nullptr);
    auto opened = db::AppDb::open(dir_.path(), clock_);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db_ = *opened;
    for (auto [k, v] : {std::pair{"onboarding_complete", "true"},
                        std::pair{"accessibility_permission", "granted"}}) {
      ASSERT_TRUE(repos::settings::set_setting(*db_, k, v).has_value());
    }
    handle_ = CaptureHandle::create(clock_);
    handle_.allowed->store(true);
  }

  void TearDown() override {
    stop_.request_stop();
    // The listener thread clears the flag as its last step.
    testsupport::wait_for(
        [&] { return !handle_.listener_started || !handle_.listener_started->load(); });
    if (inject_ != nullptr) {
      XCloseDisplay(inject_);
    }
  }

  // The real listener on the test's display, stoppable, reporting when it records.
  ListenFunction listen_here() {
    return [this](tapline::ListenerCallback cb) -> util::Result<void, std::string> {
      tapline::ListenOptions options;
      options.display_name = xvfb_->display();
      options.stop = stop_.get_token();
      options.on_ready = [this] {
        std::lock_guard<std::mutex> lock(mu_);
        ready_ = true;
        cv_.notify_all();
      };
      // Count what the listener delivers, dropped or not, before the capture callback.
      auto counted = [this, cb = std::move(cb)](tapline::ListenerEvent e) {
        cb(std::move(e));
        ++delivered_;
      };
      auto err = tapline::listen(std::move(counted), std::move(options));
      if (err) {
        std::lock_guard<std::mutex> lock(mu_);
        failure_ = tapline::describe(*err);
        cv_.notify_all();
        return util::unexpected(*failure_);
      }
      return {};
    };
  }

  std::size_t count(CaptureEventKind kind) {
    std::lock_guard<std::mutex> lock(handle_.buffer->mu);
    std::size_t n = 0;
    for (const auto& e : handle_.buffer->events.events()) {
      n += e.kind == kind ? 1 : 0;
    }
    return n;
  }

  bool wait_for(CaptureEventKind kind, std::size_t n) {
    return testsupport::wait_for([&] { return count(kind) >= n; });
  }

  std::string q(const std::string& sql) {
    auto locked = db_->lock();
    return testsupport::query_one(locked.conn(), sql);
  }

  std::optional<testsupport::Xvfb> xvfb_;
  Display* inject_ = nullptr;
  testsupport::ScratchDir dir_;
  testsupport::FakeClock clock_{1'700'000'000};
  std::shared_ptr<db::AppDb> db_;
  CaptureHandle handle_;
  std::stop_source stop_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
  std::atomic<int> delivered_{0};
  std::optional<std::string> failure_;
};

TEST_F(CaptureLoopOnXvfb, TypingBecomesAStoredActiveMinuteAndAScore) {
  auto first = handle_.ensure_listener_started(listen_here());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(*first);
  auto second = handle_.ensure_listener_started(listen_here());
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(*second);  // one listener per process
  {
    std::unique_lock<std::mutex> lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, 10s, [&] { return ready_ || failure_; }));
    ASSERT_FALSE(failure_) << *failure_;
  }

  // 40 keys, the first 5 Backspace, one every 150 ms of the test's clock: each press
  // is stamped at a known time because the clock only moves between deliveries.
  constexpr unsigned kBackspace = 22;
  constexpr unsigned kLetterA = 38;
  for (std::size_t i = 0; i < 40; ++i) {
    clock_.advance_monotonic(150ms);
    const unsigned code = i < 5 ? kBackspace : kLetterA;
    XTestFakeKeyEvent(inject_, code, True, 0);
    XSync(inject_, False);
    ASSERT_TRUE(wait_for(CaptureEventKind::KeyDown, i + 1)) << "key " << i;
    XTestFakeKeyEvent(inject_, code, False, 0);
    XSync(inject_, False);
    ASSERT_TRUE(wait_for(CaptureEventKind::KeyUp, i + 1)) << "key " << i;
  }
  {
    std::lock_guard<std::mutex> lock(handle_.buffer->mu);
    const auto events = handle_.buffer->events.events();
    ASSERT_EQ(events.size(), 80u);
    EXPECT_TRUE(events[0].is_backspace);
    EXPECT_EQ(events[0].key_id, kBackspace);
    EXPECT_FALSE(events[10].is_backspace);
    EXPECT_EQ(events[10].key_id, kLetterA);
  }

  const TickContext ctx{db_, handle_, "dev-x", &clock_};
  const TickResult r = run_capture_tick(ctx);
  ASSERT_EQ(r.outcome, TickOutcome::Stored);
  EXPECT_EQ(r.drained, 80u);
  EXPECT_EQ(q("SELECT active || ' ' || backspace_rate || ' ' || median_iki || ' ' || "
              "IFNULL(log_jerk, 'NULL') FROM features"),
            "1 0.125 150000.0 NULL");

  NullEmitter emitter;
  score_waiting_minutes(ctx, r.stored, &emitter);
  EXPECT_EQ(
      q("SELECT COUNT(*) FROM composite WHERE minute_start_utc = " + std::to_string(r.minute)),
      "1");
  EXPECT_EQ(emitter.count, 1);
}

TEST_F(CaptureLoopOnXvfb, NothingIsBufferedWhileCaptureIsNotAllowed) {
  auto started = handle_.ensure_listener_started(listen_here());
  ASSERT_TRUE(started.has_value());
  {
    std::unique_lock<std::mutex> lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, 10s, [&] { return ready_ || failure_; }));
    ASSERT_FALSE(failure_) << *failure_;
  }
  handle_.allowed->store(false);
  for (int i = 0; i < 5; ++i) {
    XTestFakeKeyEvent(inject_, 38, True, 0);
    XTestFakeKeyEvent(inject_, 38, False, 0);
  }
  XTestFakeMotionEvent(inject_, 0, 100, 200, 0);
  XSync(inject_, False);
  // All eleven reached the callback, which dropped them.
  testsupport::wait_for([&] { return delivered_.load() >= 11; });
  ASSERT_EQ(delivered_.load(), 11);
  handle_.allowed->store(true);
  XTestFakeKeyEvent(inject_, 39, True, 0);
  XSync(inject_, False);
  ASSERT_TRUE(wait_for(CaptureEventKind::KeyDown, 1));
  std::lock_guard<std::mutex> lock(handle_.buffer->mu);
  ASSERT_EQ(handle_.buffer->events.size(), 1u);
  EXPECT_EQ(handle_.buffer->events.events()[0].key_id, 39u);
}

TEST_F(CaptureLoopOnXvfb, InjectedInputShowsInTheInspectorWithXKeycodes) {
  auto started = handle_.ensure_listener_started(listen_here());
  ASSERT_TRUE(started.has_value()) << started.error();
  {
    std::unique_lock<std::mutex> lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, 10s, [&] { return ready_ || failure_; }));
    ASSERT_FALSE(failure_) << *failure_;
  }
  XTestFakeMotionEvent(inject_, 0, 300, 200, 0);
  XSync(inject_, False);
  ASSERT_TRUE(wait_for(CaptureEventKind::MouseMove, 1));
  for (unsigned code : {22u, 50u}) {  // Backspace, left Shift
    XTestFakeKeyEvent(inject_, code, True, 0);
    XTestFakeKeyEvent(inject_, code, False, 0);
  }
  XTestFakeButtonEvent(inject_, 3, True, 0);  // right button
  XTestFakeButtonEvent(inject_, 3, False, 0);
  XTestFakeButtonEvent(inject_, 5, True, 0);  // one wheel step
  XTestFakeButtonEvent(inject_, 5, False, 0);
  XSync(inject_, False);
  ASSERT_TRUE(wait_for(CaptureEventKind::Scroll, 1));
  ASSERT_TRUE(wait_for(CaptureEventKind::KeyUp, 2));

  auto snap = commands::data_inspector::get_data_inspector_snapshot(*db_, &handle_, {}, {});
  ASSERT_TRUE(snap) << snap.error();
  EXPECT_TRUE(snap->capture.listening);
  EXPECT_TRUE(snap->capture.listener_started);
  EXPECT_TRUE(snap->capture.accessibility_granted);
  const auto& c = snap->buffer_counts;
  EXPECT_EQ(c.total, 8u);
  EXPECT_EQ(c.key_down, 2u);
  EXPECT_EQ(c.key_up, 2u);
  EXPECT_EQ(c.mouse_down, 1u);
  EXPECT_EQ(c.mouse_up, 1u);
  EXPECT_EQ(c.wheel, 1u);
  std::vector<std::string> rows;
  for (const auto& row : snap->live_events) {
    rows.push_back(row.kind + ": " + row.detail);
  }
  // Newest first: the wheel step last injected, the pointer move first.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows.front().rfind("Scroll: delta ", 0), 0u) << rows.front();
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()),
            (std::vector<std::string>{
                "Mouse up: button 1, x 300, y 200", "Mouse down: button 1, x 300, y 200",
                "Key up: key_id 50", "Key down: key_id 50 (modifier)", "Key up: key_id 22",
                "Key down: key_id 22 (backspace)", "Mouse move: x 300, y 200"}));
}

}  // namespace
}  // namespace capture
