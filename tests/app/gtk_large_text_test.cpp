// The real binary on the gtk back end with large text — a text scale of 1.5, set
// as GDK_DPI_SCALE or as Xft.dpi, on a 1366 × 768 screen: WebKit draws the pages
// half as large again, and the onboarding window opens at the size its content
// wants, cut to the work area (the screen, or what a panel leaves of it), with its
// action in view and working. (The popover at large text is tried in
// tray_popover_test.cpp.) Waits are generous: they bound only a failing run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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
#include "support/work_area.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::read_all;
using apptest::wait_for;

constexpr const char* kStartupEmitted = "lifecycle.setup_main_window: emitted app://startup-mode";
constexpr std::uint32_t kAccent = 0xf3cf59;  // the call-to-action's fill

bool near(std::uint32_t argb, std::uint32_t rgb) {
  auto channel = [](std::uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xff); };
  for (int shift : {0, 8, 16}) {
    if (std::abs(channel(argb, shift) - channel(rgb, shift)) > 6)
      return false;
  }
  return true;
}

// The rows, from the top, of the first band in which `colour` fills more than half
// the window's width: a full-width button.
struct Band {
  int top = 0;
  int bottom = 0;  // exclusive
};
std::optional<Band> wide_band(const testsupport::WindowPixels& p, std::uint32_t colour) {
  std::optional<Band> band;
  for (int y = 0; y < p.height; ++y) {
    int n = 0;
    for (int x = 0; x < p.width; ++x)
      n += near(p.argb[static_cast<size_t>(y * p.width + x)], colour);
    const bool wide = n * 2 > p.width;
    if (wide && !band)
      band = Band{y, y + 1};
    else if (wide)
      band->bottom = y + 1;
    else if (band)
      break;
  }
  return band;
}

// The middle of what `colour` paints in the top rows (the header): the step dot
// of the current stage.
std::optional<int> dot_in_header(const testsupport::WindowPixels& p, std::uint32_t colour) {
  long sum = 0;
  long n = 0;
  for (int y = 0; y < std::min(p.height, 100); ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (near(p.argb[static_cast<size_t>(y * p.width + x)], colour)) {
        sum += x;
        ++n;
      }
    }
  }
  return n > 20 ? std::optional<int>(static_cast<int>(sum / n)) : std::nullopt;
}

struct TextScale {
  const char* name;
  std::vector<std::string> env;  // beside the app's usual environment
  const char* resources;         // the display's X resources, or null
  int area_height = 768;         // the work area's, from the top (a panel below it)
};
void PrintTo(const TextScale& scale, std::ostream* os) {
  *os << scale.name;
}

class GtkLargeText : public ::testing::TestWithParam<TextScale> {};

// 960 × 720 at 1.5 × is 1440 × 1080: the window opens at the work area's size,
// the stage's text and visual scroll in it, and "Continue" sits in view across its
// foot; pressed there, it leads on, stage after stage (the step dot moves right).
TEST_P(GtkLargeText, OnboardingOpensWithItsActionInViewAndTheActionLeadsOn) {
  auto xvfb = testsupport::Xvfb::start({"-screen", "0", "1366x768x24", "-noreset"});
  ASSERT_TRUE(xvfb) << xvfb.error();
  const std::string display = xvfb->display();
  if (GetParam().resources != nullptr) {
    ASSERT_TRUE(testsupport::set_x_resources(display, GetParam().resources));
  }
  const int height = GetParam().area_height;
  if (height != 768) {
    ASSERT_TRUE(testsupport::declare_work_area(display, 0, 0, 1366, height));
  }
  testsupport::IsolatedUserDirs dirs;
  std::vector<std::string> env = apptest::gtk_app_env(display, dirs);
  env.insert(env.end(), GetParam().env.begin(), GetParam().env.end());
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=gtk"}, env, log);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(apptest::wait_for_log(app, log, kStartupEmitted, 60s)) << read_all(log);

  std::vector<testsupport::ScreenRect> windows;
  ASSERT_TRUE(wait_for([&] {
    return (windows = testsupport::toplevels_of_size(display, 1366, height)).size() == 1;
  })) << "no window of the work area's size\n"
      << read_all(log);
  const testsupport::ScreenRect window = windows.front();

  const auto current_dot = [&]() -> std::optional<int> {
    const auto pixels = testsupport::window_pixels(display, window.window);
    return pixels ? dot_in_header(*pixels, kAccent) : std::nullopt;
  };
  std::optional<int> dot;
  for (int stage = 1; stage <= 2; ++stage) {
    SCOPED_TRACE(stage);
    std::optional<Band> action;
    std::optional<int> now;
    // Painted: the stage's dot where it was not, and its action across the foot.
    ASSERT_TRUE(wait_for([&] {
      const auto pixels = testsupport::window_pixels(display, window.window);
      if (!pixels)
        return false;
      now = dot_in_header(*pixels, kAccent);
      action = wide_band(*pixels, kAccent);
      return now && (!dot || *now > *dot) && action;
    })) << "the stage's action is not in view\n"
        << read_all(log);
    EXPECT_LT(action->bottom, window.height) << "cut at the window's edge";
    dot = now;
    // A stage takes presses a moment after it shows: pressed until it leads on.
    ASSERT_TRUE(wait_for([&] {
      EXPECT_TRUE(testsupport::xdotool(
          display, {"mousemove", std::to_string(window.x + window.width / 2),
                    std::to_string(window.y + (action->top + action->bottom) / 2), "click", "1"}));
      return wait_for(
          [&] {
            const auto moved = current_dot();
            return moved && *moved > *dot;
          },
          3s);
    })) << "the stage's action did not lead on\n"
        << read_all(log);
  }
}

INSTANTIATE_TEST_SUITE_P(TextScales, GtkLargeText,
                         ::testing::Values(TextScale{"GdkDpiScale", {"GDK_DPI_SCALE=1.5"}, nullptr},
                                           TextScale{"XftDpi", {}, "Xft.dpi: 144"},
                                           TextScale{"AboveAPanel", {}, "Xft.dpi: 144", 540}),
                         [](const ::testing::TestParamInfo<TextScale>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
