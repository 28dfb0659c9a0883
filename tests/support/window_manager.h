// A real window manager for tests under Xvfb: Debian's `openbox`, which frames,
// minimises and restores windows as a desktop does.
//
// One thread; the display is named explicitly.
#pragma once

#include <sys/types.h>

#include <string>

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

}  // namespace testsupport
