// The real binary's tray icon in the panel of a tray host, read back pixel by
// pixel from the X server: no square of its own around the glyph, whatever the
// panel's colour, and a template glyph in the foreground colour a host names.
// Two hosts: Debian's trayer on a dark panel (it names neither a visual nor
// colours), and one of our own that names both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/running_app.h"
#include "support/app_env.h"
#include "support/panel_host.h"
#include "support/tray_host.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using apptest::read_all;
using apptest::wait_for;

// The glyph is drawn inset in the icon: this wide a ring along the edges is all
// background.
constexpr int kRing = 2;

std::uint32_t alpha_of(std::uint32_t argb) {
  return argb >> 24;
}
std::uint32_t rgb_of(std::uint32_t argb) {
  return argb & 0xffffff;
}
int channel(std::uint32_t rgb, int shift) {
  return static_cast<int>((rgb >> shift) & 0xff);
}

std::string hex(std::uint32_t v) {
  std::ostringstream out;
  out << "0x" << std::hex << v;
  return out.str();
}

// The ring along the icon's edges, and the pixels inside it.
struct Split {
  std::vector<std::uint32_t> ring;
  std::vector<std::uint32_t> inside;
};
Split split(const testsupport::WindowPixels& p) {
  Split s;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const bool edge = x < kRing || y < kRing || x >= p.width - kRing || y >= p.height - kRing;
      (edge ? s.ring : s.inside).push_back(p.argb[static_cast<size_t>(y * p.width + x)]);
    }
  }
  return s;
}

// The docked icon once it has drawn its glyph: something inside differs from
// the ring's first pixel.
std::optional<testsupport::WindowPixels> painted_icon(const std::string& display,
                                                      const std::function<unsigned long()>& icon) {
  std::optional<testsupport::WindowPixels> pixels;
  wait_for([&] {
    const unsigned long window = icon();
    if (window == 0)
      return false;
    pixels = testsupport::window_pixels(display, window);
    if (!pixels || pixels->width <= 2 * kRing || pixels->height <= 2 * kRing)
      return false;
    const Split s = split(*pixels);
    for (std::uint32_t px : s.inside) {
      if (px != s.ring.front())
        return true;
    }
    return false;
  });
  return pixels;
}

// A private X server with an onboarded install, and the app on it once the test's
// tray host is up. Members go in reverse: the app, then the host, then the server.
struct Desktop {
  Desktop() {
    auto server = testsupport::Xvfb::start();
    EXPECT_TRUE(server) << server.error();
    if (server) {
      xvfb.emplace(std::move(*server));
      display = xvfb->display();
    }
    apptest::seed_onboarded(dirs);
    log = dirs.root.path() / "stderr.log";
  }
  void start_app() {
    app.emplace(std::vector<std::string>{"--backend=gtk"}, apptest::gtk_app_env(display, dirs),
                log);
    EXPECT_TRUE(app->started());
  }

  testsupport::IsolatedUserDirs dirs;
  std::optional<testsupport::Xvfb> xvfb;
  std::string display;
  fs::path log;
  std::optional<testsupport::TrayHost> trayer;
  std::optional<testsupport::PanelHost> panel;
  std::optional<apptest::RunningApp> app;
};

// trayer draws a dark panel of its tint and names no visual: the icon takes the
// panel's own background, so the ring around the glyph is the panel, with no
// light square of the theme's.
TEST(TrayIconLook, OnTrayersDarkPanelThereIsNoSquareAroundTheGlyph) {
  constexpr int kPanelWidth = 60;  // wider than the icon: the rest is bare panel
  Desktop desk;
  ASSERT_TRUE(desk.xvfb);
  desk.trayer.emplace(
      desk.display,
      std::vector<std::string>{"--widthtype", "pixel", "--width", std::to_string(kPanelWidth),
                               "--transparent", "true", "--alpha", "0", "--tint", "0x202020"});
  ASSERT_TRUE(desk.trayer->started());
  desk.start_app();
  const auto pixels = painted_icon(desk.display, [&]() -> unsigned long {
    auto icon = testsupport::embedded_icon(desk.display);
    return icon ? icon->window : 0;
  });
  ASSERT_TRUE(pixels) << read_all(desk.log);
  const auto panels = testsupport::toplevels_of_size(desk.display, kPanelWidth, 24);
  ASSERT_EQ(panels.size(), 1u);
  const auto bare = testsupport::window_pixels(desk.display, panels.front().window);
  ASSERT_TRUE(bare);
  const std::uint32_t panel = rgb_of(bare->argb.at(static_cast<size_t>(2 * bare->width + 2)));
  ASSERT_LT(channel(panel, 8), 0x40) << hex(panel) << ": the panel is not dark";

  const Split s = split(*pixels);
  for (std::uint32_t px : s.ring)
    ASSERT_EQ(hex(rgb_of(px)), hex(panel)) << "not the panel around the glyph";
  size_t glyph = 0;
  for (std::uint32_t px : s.inside)
    glyph += rgb_of(px) != panel;
  EXPECT_GT(glyph, 20u) << "no glyph";
}

// A host that names a visual and a foreground colour: the icon is made on that
// visual, shows nothing of its own around the glyph (clear on a visual with alpha,
// the panel's colour on one without), and the glyph is the host's colour — each
// pixel of it a blend of that colour with the background, nothing else.
TEST(TrayIconLook, AHostsVisualAndForegroundColourAreTheIcons) {
  constexpr std::uint32_t kForeground = 0xff8000;
  constexpr std::uint32_t kPanel = 0x203040;
  for (bool alpha_visual : {false, true}) {
    SCOPED_TRACE(alpha_visual ? "visual with alpha" : "default visual");
    Desktop desk;
    ASSERT_TRUE(desk.xvfb);
    desk.panel.emplace(desk.display,
                       testsupport::PanelHostOptions{alpha_visual, kForeground, kPanel});
    ASSERT_TRUE(desk.panel->started());
    desk.start_app();
    const auto pixels = painted_icon(desk.display, [&] { return desk.panel->icon(); });
    ASSERT_TRUE(pixels) << read_all(desk.log);
    EXPECT_EQ(pixels->visual, desk.panel->visual());
    EXPECT_EQ(pixels->depth, alpha_visual ? 32 : 24);

    const Split s = split(*pixels);
    for (std::uint32_t px : s.ring) {
      if (alpha_visual) {
        ASSERT_EQ(alpha_of(px), 0u) << hex(px) << ": not clear around the glyph";
      } else {
        ASSERT_EQ(hex(rgb_of(px)), hex(kPanel)) << "not the panel around the glyph";
      }
    }
    size_t glyph = 0;  // pixels more glyph than background
    for (std::uint32_t px : s.inside) {
      const std::uint32_t a = alpha_of(px);
      glyph += alpha_visual ? a >= 0x80
                            : channel(rgb_of(px), 16) >=
                                  (channel(kForeground, 16) + channel(kPanel, 16)) / 2;
      for (int shift : {16, 8, 0}) {
        // Premultiplied on a visual with alpha; over the panel on one without.
        const int fg = channel(kForeground, shift);
        const int bg = channel(kPanel, shift);
        const int got = channel(rgb_of(px), shift);
        if (alpha_visual) {
          ASSERT_NEAR(got, fg * static_cast<int>(a) / 255, 2) << hex(px);
        } else {
          ASSERT_GE(got, std::min(fg, bg) - 2) << hex(px);
          ASSERT_LE(got, std::max(fg, bg) + 2) << hex(px);
        }
      }
    }
    EXPECT_GT(glyph, 20u) << "no glyph in the host's colour";
  }
}

}  // namespace
