#include "capture/capture_handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/convert.h"
#include "capture/listener_start.h"
#include "capture/permission.h"
#include "repos/settings.h"
#include "support/app_env.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/wait_for.h"

namespace capture {
namespace {

using namespace std::chrono_literals;

class CaptureStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::AppDb::open(dir.path(), clock);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db = *opened;
  }
  void set(std::string_view key, std::string_view value) {
    ASSERT_TRUE(repos::settings::set_setting(*db, key, value).has_value());
  }
  void permit() {
    set("onboarding_complete", "true");
    set("tracking_paused", "false");
    set("accessibility_permission", "granted");
  }

  testsupport::ScratchDir dir;
  testsupport::FakeClock clock;
  std::shared_ptr<db::AppDb> db;
};

TEST_F(CaptureStore, PermissionFollowsTheThreeSettings) {
  struct Case {
    const char* onboarding;
    const char* paused;
    const char* permission;
    bool want;
  };
  const Case cases[] = {
      {"true", "false", "granted", true},  {"false", "false", "granted", false},
      {"TRUE", "false", "granted", false}, {"true", "true", "granted", false},
      {"true", "yes", "granted", true},    {"true", "false", "denied", false},
      {"true", "false", "never", false},   {"true", "false", "Granted", false},
  };
  for (const Case& c : cases) {
    set("onboarding_complete", c.onboarding);
    set("tracking_paused", c.paused);
    set("accessibility_permission", c.permission);
    EXPECT_EQ(should_capture_listen(*db), c.want)
        << c.onboarding << " " << c.paused << " " << c.permission;
  }
  // Fresh defaults: onboarding not complete.
  testsupport::ScratchDir fresh_dir;
  auto fresh = db::AppDb::open(fresh_dir.path(), clock);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_FALSE(should_capture_listen(**fresh));
}

tapline::ListenerEvent moved(double x, double y) {
  tapline::ListenerEvent ev;
  ev.kind = tapline::PointerMoved{x, y};
  return ev;
}

TEST(EventCallback, DropsEverythingWhileNotAllowed) {
  testsupport::FakeClock clock;
  CaptureHandle h = CaptureHandle::create(clock);
  auto callback = make_event_callback(h.allowed, h.buffer);

  h.allowed->store(true);
  callback(moved(5, 6));
  EXPECT_EQ(last_mouse_position(), (MousePosition{5, 6}));

  h.allowed->store(false);
  callback(moved(70, 80));
  tapline::ListenerEvent key;
  key.kind = tapline::KeyPressed{tapline::ListenerKey::other(38)};
  key.key_text = tapline::KeyText{std::string("a"), {u'a'}, false};
  callback(key);
  // Neither buffered nor remembered as the pointer position.
  EXPECT_EQ(last_mouse_position(), (MousePosition{5, 6}));

  h.allowed->store(true);
  clock.advance_monotonic(2ms);
  callback(key);
  std::lock_guard<std::mutex> lock(h.buffer->mu);
  ASSERT_EQ(h.buffer->events.size(), 2u);
  EXPECT_EQ(h.buffer->events.events()[0].kind, CaptureEventKind::MouseMove);
  EXPECT_EQ(h.buffer->events.events()[1].kind, CaptureEventKind::KeyDown);
  EXPECT_EQ(h.buffer->events.events()[1].t_us, 2000u);
}

// A listener that runs until released, or fails at once.
struct FakeListener {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  std::atomic<bool> fail{false};

  ListenFunction fn() {
    return [this](tapline::ListenerCallback cb) -> util::Result<void, std::string> {
      ++calls;
      if (fail) {
        return util::unexpected(std::string("MissingDisplayError"));
      }
      cb(moved(1, 1));
      released.wait();
      return {};
    };
  }
};

bool wait_until(const std::function<bool()>& cond) {
  return testsupport::wait_for(cond);
}

TEST_F(CaptureStore, ListenerStartsAtMostOnce) {
  permit();
  CaptureHandle h = CaptureHandle::create(clock);
  h.allowed->store(true);
  FakeListener listener;
  auto first = ensure_listener_started_if_allowed(*db, &h, listener.fn());
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(*first);
  auto second = ensure_listener_started_if_allowed(*db, &h, listener.fn());
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(*second);
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> lock(h.buffer->mu);
    return h.buffer->events.size() == 1;
  }));
  EXPECT_EQ(listener.calls.load(), 1);
  EXPECT_TRUE(h.listener_started->load());

  // When the listener ends, the flag drops so a later call may start it again.
  listener.release.set_value();
  ASSERT_TRUE(wait_until([&] { return !h.listener_started->load(); }));
}

TEST_F(CaptureStore, FailedListenerIsReportedAndMayBeRetried) {
  permit();
  CaptureHandle h = CaptureHandle::create(clock);
  FakeListener listener;
  listener.fail = true;
  auto started = ensure_listener_started_if_allowed(*db, &h, listener.fn());
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(*started);
  ASSERT_TRUE(wait_until([&] { return !h.listener_started->load(); }));
  auto again = ensure_listener_started_if_allowed(*db, &h, listener.fn());
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(*again);
  ASSERT_TRUE(
      wait_until([&] { return listener.calls.load() == 2 && !h.listener_started->load(); }));
}

// A listener that ends on its own (its display went away) stops capture at once,
// says why in one warning and tells the watch; one stopped on request does neither.
TEST_F(CaptureStore, AListenerThatEndsOnItsOwnStopsCaptureAndTellsTheWatch) {
  permit();
  struct Seen {
    std::mutex mu;
    std::vector<std::string> reasons;
  };
  auto seen = std::make_shared<Seen>();
  CaptureHandle h = CaptureHandle::create(clock);
  h.watch = std::make_shared<const ListenerWatch>(ListenerWatch{[seen](const std::string& reason) {
                                                                  std::lock_guard lock(seen->mu);
                                                                  seen->reasons.push_back(reason);
                                                                },
                                                                {}});
  auto reasons = [&] {
    std::lock_guard lock(seen->mu);
    return seen->reasons;
  };
  testsupport::LogCapture log("brimcast_lib::capture");
  const std::string why = "MissingDisplayError: lost the connection to the X display \":7\"";

  for (const bool on_its_own : {false, true}) {
    SCOPED_TRACE(on_its_own ? "ended on its own" : "stopped on request");
    h.allowed->store(true);
    std::promise<void> end;
    std::shared_future<void> ended = end.get_future().share();
    auto started = h.ensure_listener_started(
        [ended, on_its_own, why](tapline::ListenerCallback) -> util::Result<void, std::string> {
          ended.wait();
          if (on_its_own)
            return util::unexpected(why);
          return {};
        });
    ASSERT_TRUE(started.has_value() && *started);
    end.set_value();
    ASSERT_TRUE(wait_until([&] { return !h.listener_started->load(); }));
    if (on_its_own) {
      ASSERT_TRUE(wait_until([&] { return reasons().size() == 1; }));
      EXPECT_EQ(reasons(), std::vector<std::string>{why});
      EXPECT_FALSE(h.allowed->load()) << "capture goes on without a listener";
      EXPECT_EQ(log.count("[warning] tapline listen exited: " + why), 1u);
    } else {
      EXPECT_TRUE(h.allowed->load());
      EXPECT_TRUE(reasons().empty());
      EXPECT_EQ(log.count("tapline listen exited"), 0u);
    }
  }
}

TEST_F(CaptureStore, NoStartWithoutPermissionOrHandle) {
  CaptureHandle h = CaptureHandle::create(clock);
  FakeListener listener;
  set("onboarding_complete", "true");
  set("accessibility_permission", "denied");
  auto refused = ensure_listener_started_if_allowed(*db, &h, listener.fn());
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(*refused);
  EXPECT_FALSE(h.listener_started->load());

  permit();
  auto missing = ensure_listener_started_if_allowed(*db, nullptr, listener.fn());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "capture handle not initialized");
  EXPECT_EQ(listener.calls.load(), 0);
}

// The failure that ends the listener is reported by its kind's name and what happened.
TEST(DefaultListen, AFailureIsTheKindNameAndTheReason) {
  testsupport::ScopedEnv env;
  env.unset("DISPLAY");
  auto result = default_listen_function()([](tapline::ListenerEvent) {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "MissingDisplayError: DISPLAY is not set");
}

}  // namespace
}  // namespace capture
