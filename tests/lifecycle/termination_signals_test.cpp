// The termination signals, raised in this process against the shell's test
// double: the first asks for the exit, the second hurries the shutdown (an export
// under way gives up) without ending anything, a third ends the process at once,
// and so does a shutdown that outlives its deadline.
#include "lifecycle/termination_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include "commands/export/export.h"
#include "shell/testing/test_app.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using shell::testing::TestApp;

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i)
    std::this_thread::sleep_for(5ms);
  return done();
}

class Signals : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(app_.manage<commands::exports::ExportCancel>(cancel_)); }

  lifecycle::TerminationSignals::Options ending_here(std::chrono::milliseconds deadline) {
    lifecycle::TerminationSignals::Options options;
    options.deadline = deadline;
    options.end_now = [this](int sig) { ended_with_ = sig; };
    return options;
  }

  TestApp app_;
  std::shared_ptr<commands::exports::ExportCancel> cancel_ =
      std::make_shared<commands::exports::ExportCancel>();
  std::atomic<int> ended_with_{0};
};

TEST_F(Signals, TheSecondHurriesTheShutdownAndTheThirdEndsIt) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    TestApp app;
    auto cancel = std::make_shared<commands::exports::ExportCancel>();
    ASSERT_TRUE(app.manage<commands::exports::ExportCancel>(cancel));
    std::atomic<int> ended_with{0};
    testsupport::LogCapture log("brimcast");
    lifecycle::TerminationSignals::Options options;
    options.deadline = 1h;
    options.end_now = [&ended_with](int s) { ended_with = s; };
    lifecycle::TerminationSignals signals(app, options);

    ASSERT_EQ(std::raise(sig), 0);
    ASSERT_TRUE(wait_until([&] { return app.exit_requests() == std::vector<int>{0}; }));
    EXPECT_FALSE(cancel->triggered()) << "the first signal waits for the export";

    ASSERT_EQ(std::raise(sig), 0);
    ASSERT_TRUE(wait_until([&] { return cancel->triggered(); }));
    EXPECT_EQ(ended_with.load(), 0) << "the second signal must let the store close";
    EXPECT_EQ(app.exit_requests(), std::vector<int>{0});

    ASSERT_EQ(std::raise(sig), 0);
    ASSERT_TRUE(wait_until([&] { return ended_with.load() != 0; }));
    EXPECT_EQ(ended_with.load(), sig);
    EXPECT_EQ(log.count("received again: the shutdown no longer waits for an export"), 1u);
  }
}

TEST_F(Signals, AShutdownPastItsDeadlineEndsAtOnce) {
  lifecycle::TerminationSignals signals(app_, ending_here(50ms));
  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_TRUE(wait_until([&] { return ended_with_.load() != 0; }));
  EXPECT_EQ(ended_with_.load(), SIGTERM);
  EXPECT_EQ(app_.exit_requests(), std::vector<int>{0});
}

// A watch that ends with the process in order arms nothing that outlives it.
TEST_F(Signals, NoSignalNoDeadline) {
  { lifecycle::TerminationSignals signals(app_, ending_here(1ms)); }
  EXPECT_TRUE(app_.exit_requests().empty());
  EXPECT_EQ(ended_with_.load(), 0);
  EXPECT_FALSE(cancel_->triggered());
}

}  // namespace
