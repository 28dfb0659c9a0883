#include "support/xvfb.h"

#include <gtest/gtest.h>
// Xlib defines macros (Bool, None) that clash with gtest: include it after.
#include <X11/Xlib.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

namespace testsupport {
namespace {

TEST(Xvfb, ServesADisplayUntilStopped) {
  auto xvfb = Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  ASSERT_FALSE(xvfb->display().empty());
  EXPECT_EQ(xvfb->display()[0], ':');

  Display* d = XOpenDisplay(xvfb->display().c_str());
  ASSERT_NE(d, nullptr) << "cannot connect to " << xvfb->display();
  EXPECT_GT(DisplayWidth(d, 0), 0);
  XCloseDisplay(d);

  const pid_t pid = xvfb->pid();
  xvfb->stop();
  EXPECT_NE(kill(pid, 0), 0) << "the server still runs after stop()";
}

TEST(Xvfb, TwoServersGetDifferentDisplays) {
  auto a = Xvfb::start();
  auto b = Xvfb::start();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_NE(a->display(), b->display());
}

TEST(Xvfb, MissingServerIsAClearFailure) {
  const char* old = getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", "/nonexistent-brimcast-path", 1);
  auto xvfb = Xvfb::start();
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(xvfb);
  EXPECT_NE(xvfb.error().find("xvfb package"), std::string::npos) << xvfb.error();
}

}  // namespace
}  // namespace testsupport
