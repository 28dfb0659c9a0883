// Capture wired to the shell's test double: the handle becomes managed state, the
// dashboard event goes to every window, and the permission commands' listener start
// finds the managed handle.
#include "capture/app_capture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <thread>

#include "commands/dashboard/shell_emitter.h"
#include "repos/settings.h"
#include "shell/testing/test_app.h"
#include "support/scratch_dir.h"
#include "support/wait_for.h"

namespace capture {
namespace {

using namespace std::chrono_literals;

class AppCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::AppDb::open(dir.path());
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db = *opened;
  }
  void permit() {
    ASSERT_TRUE(repos::settings::set_setting(*db, "onboarding_complete", "true").has_value());
    ASSERT_TRUE(
        repos::settings::set_setting(*db, "accessibility_permission", "granted").has_value());
  }

  testsupport::ScratchDir dir;
  std::shared_ptr<db::AppDb> db;
  shell::testing::TestApp app;
};

TEST_F(AppCapture, SpawnManagesTheHandleAndEmitsToAllWindows) {
  permit();
  asio::io_context io;
  asio::thread_pool pool(1);
  CaptureHandle h = spawn(app, io, pool, db, "dev-1");
  auto managed = app.state<CaptureHandle>();
  ASSERT_NE(managed, nullptr);
  EXPECT_EQ(managed->buffer.get(), h.buffer.get());
  EXPECT_TRUE(h.allowed->load());

  io.run_one();  // the first tick, at once
  pool.join();   // its scoring and the event
  const auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].target.has_value());
  EXPECT_EQ(events[0].name, "app://dashboard-updated");
  EXPECT_EQ(events[0].payload["deviceId"], "dev-1");
  EXPECT_EQ(events[0].payload["vitals"]["typingSpeed"]["unit"], "cpm");
}

TEST_F(AppCapture, ListenerStartNeedsPermissionThenTheManagedHandle) {
  auto refused = ensure_listener_started_if_allowed(app, *db);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(*refused);

  permit();
  auto missing = ensure_listener_started_if_allowed(app, *db);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "capture handle not initialized");
}

TEST_F(AppCapture, AFailedListenerInstallResetsTheFlag) {
  // No X server on this display: the real listener fails to install.
  setenv("DISPLAY", ":54321", 1);
  permit();
  auto handle = std::make_shared<CaptureHandle>(CaptureHandle::create());
  ASSERT_TRUE(app.manage<CaptureHandle>(handle));
  auto started = ensure_listener_started_if_allowed(app, *db);
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(*started);
  EXPECT_TRUE(testsupport::wait_for([&] { return !handle->listener_started->load(); }));
}

}  // namespace
}  // namespace capture
