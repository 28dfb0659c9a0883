#include "support/work_area.h"

#include "support/tray_host.h"
// Xlib's macros clash with other headers: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

bool declare_work_area(const std::string& display, int x, int y, int width, int height) {
  return with_display(display, [&](Display* d) {
    XSetCloseDownMode(d, RetainPermanent);
    const Window root = DefaultRootWindow(d);
    const Window check = XCreateSimpleWindow(d, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom check_atom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom work_area = XInternAtom(d, "_NET_WORKAREA", False);
    for (Window w : {root, check}) {
      XChangeProperty(d, w, check_atom, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check), 1);
    }
    XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&work_area), 1);
    const long area[4] = {x, y, width, height};
    XChangeProperty(d, root, work_area, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    XSync(d, False);
  });
}

std::optional<MinimumSize> minimum_size(const std::string& display, unsigned long window) {
  std::optional<MinimumSize> found;
  with_display(display, [&](Display* d) {
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(d, window, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0) {
      found = MinimumSize{hints.min_width, hints.min_height};
    }
  });
  return found;
}

}  // namespace testsupport
