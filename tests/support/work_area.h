// A work area on a test display, declared as a window manager declares it: the
// root window names a check window (_NET_SUPPORTING_WM_CHECK), says it supports
// _NET_WORKAREA and gives that area, so toolkits leave room for a panel that is
// not there. No window manager runs; the server keeps the check window after the
// connection that made it closes, for as long as the server lives.
//
// One thread; the display is named explicitly.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace testsupport {

// The area in the screen's pixels. False when the display cannot be opened.
bool declare_work_area(const std::string& display, int x, int y, int width, int height);

// The minimum size a window asks of the window manager (WM_NORMAL_HINTS), in the
// screen's pixels; none when the window gives none or is gone.
struct MinimumSize {
  int width = 0;
  int height = 0;
  bool operator==(const MinimumSize&) const = default;
};
inline void PrintTo(const MinimumSize& m, std::ostream* os) {
  *os << m.width << "x" << m.height;
}
std::optional<MinimumSize> minimum_size(const std::string& display, unsigned long window);

}  // namespace testsupport
