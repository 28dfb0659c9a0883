// A tray host of our own for tests under Xvfb: a panel at the top right of the
// display that owns the tray selection, names the visual its icons should use
// (_NET_SYSTEM_TRAY_VISUAL) and, when asked to, their foreground colour
// (_NET_SYSTEM_TRAY_COLORS), and docks every icon that asks. It draws nothing but
// its own flat background: what an icon shows is the icon's own doing.
//
// The host answers on a thread of its own with its own display connection; the
// methods may be called from the test's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

// Xlib's Display, without Xlib's macros in every test that includes this.
struct _XDisplay;

namespace testsupport {

struct PanelHostOptions {
  // Names a 32-bit visual with alpha (an icon on it is clear where it draws
  // nothing, for the host to blend over its panel); else the screen's default visual.
  bool alpha_visual = false;
  // The icons' foreground colour, 0xRRGGBB; none leaves _NET_SYSTEM_TRAY_COLORS unset.
  std::optional<std::uint32_t> foreground;
  std::uint32_t background = 0x203040;  // the panel's, 0xRRGGBB
};

class PanelHost {
 public:
  // Returns once the host owns the tray selection; started() is false when it
  // could not.
  PanelHost(std::string display, PanelHostOptions options);
  ~PanelHost();
  PanelHost(const PanelHost&) = delete;
  PanelHost& operator=(const PanelHost&) = delete;
  bool started() const { return started_; }
  // The visual id it names for its icons.
  unsigned long visual() const { return visual_; }
  // The window of the icon docked last; 0 before one docked.
  unsigned long icon() const { return icon_.load(); }

 private:
  void serve();

  std::string display_;
  PanelHostOptions options_;
  bool started_ = false;
  unsigned long visual_ = 0;
  std::atomic<unsigned long> icon_{0};
  int wake_[2] = {-1, -1};
  _XDisplay* connection_ = nullptr;
  unsigned long panel_ = 0;
  std::thread thread_;
};

}  // namespace testsupport
