// What a desktop reads to tell which application a window belongs to, read back
// from the X server: the title (_NET_WM_NAME and WM_NAME), WM_CLASS, and the
// sizes of the icons in _NET_WM_ICON.
//
// One thread, like the other probes of tray_host.h.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct WindowIdentity {
  std::string net_wm_name;                                          // UTF-8, what taskbars show
  std::string wm_name;                                              // the same for older desktops
  std::string instance;                                             // WM_CLASS, first part
  std::string window_class;                                         // WM_CLASS, second part
  std::vector<std::pair<unsigned long, unsigned long>> icon_sizes;  // _NET_WM_ICON, in order
  bool operator==(const WindowIdentity&) const = default;
};

// For test failure messages.
inline void PrintTo(const WindowIdentity& id, std::ostream* os) {
  *os << "{title \"" << id.net_wm_name << "\" / \"" << id.wm_name << "\", class \"" << id.instance
      << "\", \"" << id.window_class << "\", icons";
  for (const auto& [w, h] : id.icon_sizes)
    *os << " " << w << "x" << h;
  *os << "}";
}

// None when the display cannot be opened or the window is gone.
std::optional<WindowIdentity> window_identity(const std::string& display, unsigned long window);

}  // namespace testsupport
