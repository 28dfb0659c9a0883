// The real binary on the gtk back end while its screen changes under it: a panel
// that grows (the work area shrinks) and a screen that shrinks (a laptop leaving
// its monitor, through RandR) cut the open main window and its minimum size to
// what is left, with or without a window manager, and a maximised window stays
// maximised on the new area. Waits are generous: they bound only a failing run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/running_app.h"
#include "support/app_env.h"
#include "support/screen.h"
#include "support/tray_host.h"
#include "support/window_manager.h"
#include "support/work_area.h"
#include "support/xvfb.h"

namespace testsupport {
inline void PrintTo(const ScreenRect& r, std::ostream* os) {
  *os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}
}  // namespace testsupport

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::read_all;
using apptest::wait_for;

// Whether `r` lies inside the area `width` x `height` at the screen's origin.
bool inside(const testsupport::ScreenRect& r, int width, int height) {
  return r.x >= 0 && r.y >= 0 && r.x + r.width <= width && r.y + r.height <= height;
}

// An onboarded install on a 1366 x 768 screen without a tray host: the main window
// (1280 x 780, at least 1280 x 640) is shown at start, cut to the screen.
class GtkScreenChange : public ::testing::Test {
 protected:
  void start(bool with_window_manager) {
    auto server = testsupport::Xvfb::start({"-screen", "0", "1366x768x24"});
    ASSERT_TRUE(server) << server.error();
    xvfb.emplace(std::move(*server));
    display = xvfb->display();
    if (with_window_manager) {
      wm.emplace(display);
      ASSERT_TRUE(wm->started());
    }
    apptest::seed_onboarded(dirs);
    app.emplace(std::vector<std::string>{"--backend=gtk"}, apptest::gtk_app_env(display, dirs),
                log);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(wait_for([&] {
      return (main = testsupport::toplevel_titled(display, "Brimcast"));
    })) << read_all(log);
  }

  std::optional<testsupport::ScreenRect> rect() { return testsupport::framed_rect(display, main); }
  std::optional<testsupport::MinimumSize> minimum() {
    return testsupport::minimum_size(display, main);
  }
  // Waits until the main window with its frame is `want`; says what it is when not.
  ::testing::AssertionResult becomes(const testsupport::ScreenRect& want) {
    std::optional<testsupport::ScreenRect> now;
    if (wait_for([&] {
          now = rect();
          return now && now->x == want.x && now->y == want.y && now->width == want.width &&
                 now->height == want.height;
        }))
      return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "the main window is ";
    if (now)
      failure << ::testing::PrintToString(*now);
    else
      failure << "gone";
    return failure << "\n" << read_all(log);
  }

  void TearDown() override {
    if (app && !app->wait_exit(0s)) {
      ASSERT_TRUE(testsupport::request_close(display, main));
      EXPECT_TRUE(app->wait_exit(60s)) << read_all(log);
    }
  }

  testsupport::IsolatedUserDirs dirs;
  fs::path log = dirs.root.path() / "stderr.log";
  std::optional<testsupport::Xvfb> xvfb;
  std::optional<testsupport::WindowManager> wm;
  std::optional<apptest::RunningApp> app;
  std::string display;
  unsigned long main = 0;
};

// Without a window manager the app itself keeps its window inside the work area:
// a panel's work area cuts the window and its minimum height, a smaller screen
// cuts both ways.
TEST_F(GtkScreenChange, APanelAndASmallerScreenCutTheMainWindow) {
  start(false);
  ASSERT_TRUE(becomes({main, 0, 0, 1280, 768}));
  EXPECT_EQ(minimum(), (testsupport::MinimumSize{1280, 640}));

  ASSERT_TRUE(testsupport::declare_work_area(display, 0, 0, 1366, 600));
  ASSERT_TRUE(becomes({main, 0, 0, 1280, 600}));
  EXPECT_EQ(minimum(), (testsupport::MinimumSize{1280, 600}));

  ASSERT_TRUE(testsupport::resize_screen(display, 1024, 500));
  ASSERT_TRUE(becomes({main, 0, 0, 1024, 500}));
  EXPECT_EQ(minimum(), (testsupport::MinimumSize{1024, 500}));
}

// Under a window manager the frame counts too: after the screen shrinks the window
// with its frame lies inside it, its minimum size no larger than it; maximised, it
// fills the screen, and stays maximised, filling it, when the screen shrinks again.
TEST_F(GtkScreenChange, AWindowManagersWindowFollowsTheScreenMaximisedOrNot) {
  start(true);
  ASSERT_TRUE(wait_for([&] { return rect().has_value(); }));

  ASSERT_TRUE(testsupport::resize_screen(display, 1024, 600));
  std::optional<testsupport::ScreenRect> now;
  ASSERT_TRUE(wait_for([&] { return (now = rect()) && inside(*now, 1024, 600); }))
      << (now ? ::testing::PrintToString(*now) : "gone") << "\n"
      << read_all(log);
  const auto least = minimum();
  ASSERT_TRUE(least);
  EXPECT_LE(least->width, 1024);
  EXPECT_LE(least->height, 600);

  ASSERT_TRUE(testsupport::set_maximised(display, main, true));
  ASSERT_TRUE(wait_for([&] { return testsupport::maximised(display, main); }));
  ASSERT_TRUE(becomes({main, 0, 0, 1024, 600}));

  ASSERT_TRUE(testsupport::resize_screen(display, 800, 500));
  ASSERT_TRUE(becomes({main, 0, 0, 800, 500}));
  EXPECT_TRUE(testsupport::maximised(display, main));
}

}  // namespace
