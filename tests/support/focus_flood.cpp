#include "support/focus_flood.h"

#include <vector>

#include "support/tray_host.h"

// Xlib's macros clash with other headers: include it last.
#include <X11/Xlib.h>

namespace testsupport {
namespace {

// Xlib calls this instead of exit() once the connection is gone; returning leaves
// the display dead, so every later call on it returns at once.
void connection_gone(Display*, void* gone) {
  static_cast<std::atomic<bool>*>(gone)->store(true);
}

std::vector<Window> mapped_top_levels(Display* d) {
  std::vector<Window> found;
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count) == 0) {
    return found;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && attributes.c_class == InputOutput) {
      found.push_back(children[i]);
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return found;
}

// Xlib's own handler of a lost connection ends the process; returning hands the
// connection to the exit handler above instead.
int connection_error(Display*) {
  return 0;
}

}  // namespace

FocusFlood::FocusFlood(const std::string& display) {
  // with_display passes over the errors of moves to a window that was unmapped
  // between the look and the move.
  thread_ = std::thread([this, display] {
    // Put back only once with_display has closed the connection, dead or not.
    XIOErrorHandler previous_io = XSetIOErrorHandler(connection_error);
    with_display(display, [this](Display* d) {
      std::atomic<bool> gone{false};
      XSetIOErrorExitHandler(d, connection_gone, &gone);
      while (!stop_.load() && !gone.load()) {
        // Many moves to a round trip, so the events pile up faster than they are read.
        for (Window w : mapped_top_levels(d)) {
          for (int i = 0; i < 50; ++i) {
            XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
            XSetInputFocus(d, DefaultRootWindow(d), RevertToPointerRoot, CurrentTime);
          }
          moves_ += 100;
        }
        XSync(d, False);
      }
    });
    XSetIOErrorHandler(previous_io);
  });
}

FocusFlood::~FocusFlood() {
  stop_ = true;
  thread_.join();
}

}  // namespace testsupport
