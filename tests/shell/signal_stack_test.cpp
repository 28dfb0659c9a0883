#include "shell/signal_stack.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// After the call a thread has an alternate stack large enough for the crash
// handler, and a second call keeps that same one.
TEST(SignalStack, EachThreadGetsItsOwnOnce) {
  stack_t first{}, second{};
  bool installed = false;
  std::thread t([&] {
    installed = shell::use_alternate_signal_stack();
    (void)::sigaltstack(nullptr, &first);
    (void)shell::use_alternate_signal_stack();
    (void)::sigaltstack(nullptr, &second);
  });
  t.join();
  ASSERT_TRUE(installed);
  EXPECT_EQ(first.ss_flags & SS_DISABLE, 0);
  EXPECT_GE(first.ss_size, shell::kSignalStackBytes);
  EXPECT_EQ(first.ss_sp, second.ss_sp);
}

}  // namespace
