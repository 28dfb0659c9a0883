#include "support/window_manager.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <vector>

#include "support/x_property.h"

// Xlib's macros clash with other headers: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {
namespace {

// Whether a window manager announces itself on the root window.
bool managed(const std::string& display) {
  bool found = false;
  with_display(display, [&](Display* d) {
    std::vector<unsigned long> check;
    found = read_property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, nullptr,
                          &check) &&
            check.size() == 1;
  });
  return found;
}

}  // namespace

WindowManager::WindowManager(const std::string& display) {
  // Without a session manager to talk to; the default configuration of the package.
  pid_ = start_on(display, {"openbox", "--sm-disable"}, [&] { return managed(display); });
}

WindowManager::~WindowManager() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool minimised(const std::string& display, unsigned long window) {
  bool iconic = false;
  with_display(display, [&](Display* d) {
    constexpr unsigned long kIconicState = 3;
    std::vector<unsigned long> state;
    iconic =
        read_property(d, window, "WM_STATE", XInternAtom(d, "WM_STATE", False), nullptr, &state) &&
        !state.empty() && state[0] == kIconicState;
  });
  return iconic;
}

bool set_maximised(const std::string& display, unsigned long window, bool on) {
  return with_display(display, [&](Display* d) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] =
        static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
  });
}

bool maximised(const std::string& display, unsigned long window) {
  bool both = false;
  with_display(display, [&](Display* d) {
    std::vector<unsigned long> state;
    if (!read_property(d, window, "_NET_WM_STATE", XA_ATOM, nullptr, &state))
      return;
    const auto has = [&](const char* name) {
      return std::find(state.begin(), state.end(), XInternAtom(d, name, False)) != state.end();
    };
    both = has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
  });
  return both;
}

std::optional<ScreenRect> framed_rect(const std::string& display, unsigned long window) {
  std::optional<ScreenRect> out;
  with_display(display, [&](Display* d) {
    XWindowAttributes attrs;
    ScreenRect r;
    Window child;
    if (!XGetWindowAttributes(d, window, &attrs) ||
        !XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child))
      return;
    r.window = window;
    r.width = attrs.width;
    r.height = attrs.height;
    std::vector<unsigned long> frame;  // left, right, top, bottom
    if (read_property(d, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, nullptr, &frame) &&
        frame.size() == 4) {
      r.x -= static_cast<int>(frame[0]);
      r.y -= static_cast<int>(frame[2]);
      r.width += static_cast<int>(frame[0] + frame[1]);
      r.height += static_cast<int>(frame[2] + frame[3]);
    }
    out = r;
  });
  return out;
}

}  // namespace testsupport
