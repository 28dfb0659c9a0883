// A real window manager for tests under Xvfb: Debian's `openbox`, which frames,
// minimises and restores windows as a desktop does.
//
// One thread; the display is named explicitly.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/tray_host.h"

namespace testsupport {

class WindowManager {
 public:
  // Starts openbox and returns once it manages the screen (or after a bounded
  // wait); started() is false when it could not be kept running.
  explicit WindowManager(const std::string& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Whether the window manager keeps `window` minimised (ICCCM's IconicState).
bool minimised(const std::string& display, unsigned long window);

// Asks the window manager to maximise `window` (or to stop), as a title bar's
// button does (_NET_WM_STATE). False when the display cannot be opened.
bool set_maximised(const std::string& display, unsigned long window, bool on);
// Whether the window manager keeps `window` maximised both ways.
bool maximised(const std::string& display, unsigned long window);
// Where `window` is on screen with the frame the window manager drew around it
// (_NET_FRAME_EXTENTS); none when it is gone.
std::optional<ScreenRect> framed_rect(const std::string& display, unsigned long window);

}  // namespace testsupport
