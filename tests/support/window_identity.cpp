#include "support/window_identity.h"

#include "support/tray_host.h"

// Xlib's macros clash with other headers: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

std::optional<WindowIdentity> window_identity(const std::string& display, unsigned long window) {
  std::optional<WindowIdentity> out;
  with_display(display, [&](Display* d) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, window, &attrs))
      return;
    WindowIdentity id;
    read_property(d, window, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False), &id.net_wm_name,
                  nullptr);
    read_property(d, window, "WM_NAME", AnyPropertyType, &id.wm_name, nullptr);
    XClassHint hint{};
    if (XGetClassHint(d, window, &hint)) {
      id.instance = hint.res_name ? hint.res_name : "";
      id.window_class = hint.res_class ? hint.res_class : "";
      if (hint.res_name)
        XFree(hint.res_name);
      if (hint.res_class)
        XFree(hint.res_class);
    }
    // Each icon: width, height, then width × height ARGB pixels.
    std::vector<unsigned long> icons;
    read_property(d, window, "_NET_WM_ICON", XA_CARDINAL, nullptr, &icons);
    for (size_t at = 0; at + 2 <= icons.size();) {
      const unsigned long w = icons[at], h = icons[at + 1];
      id.icon_sizes.emplace_back(w, h);
      at += 2 + w * h;
    }
    out = std::move(id);
  });
  return out;
}

}  // namespace testsupport
