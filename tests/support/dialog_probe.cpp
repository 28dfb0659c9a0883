#include "support/dialog_probe.h"

#include <algorithm>
#include <thread>

#include "support/tray_host.h"
#include "support/x_property.h"
// Xlib's macros clash with other headers: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

std::vector<unsigned long> mapped_windows_titled(const std::string& display,
                                                 const std::string& title) {
  std::vector<unsigned long> found;
  with_display(display, [&](Display* d) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
      return;
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attrs;
      std::string name;
      if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable &&
          read_property(d, children[i], "_NET_WM_NAME", utf8, &name, nullptr) && name == title)
        found.push_back(children[i]);
    }
    if (children)
      XFree(children);
  });
  return found;
}

std::optional<DialogHints> dialog_hints(const std::string& display, unsigned long window) {
  std::optional<DialogHints> out;
  with_display(display, [&](Display* d) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, window, &attrs))
      return;
    auto holds = [&](const char* property, const char* atom) {
      std::vector<unsigned long> atoms;
      read_property(d, window, property, XA_ATOM, nullptr, &atoms);
      return std::find(atoms.begin(), atoms.end(), XInternAtom(d, atom, False)) != atoms.end();
    };
    DialogHints hints;
    hints.dialog = holds("_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    hints.modal = holds("_NET_WM_STATE", "_NET_WM_STATE_MODAL");
    Window parent = 0;
    if (XGetTransientForHint(d, window, &parent))
      hints.transient_for = parent;
    out = hints;
  });
  return out;
}

std::optional<std::string> primary_selection(const std::string& display,
                                             std::chrono::milliseconds limit) {
  std::optional<std::string> text;
  with_display(display, [&](Display* d) {
    if (XGetSelectionOwner(d, XA_PRIMARY) == None)
      return;
    const Window me = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom into = XInternAtom(d, "BRIMCAST_TEST_SELECTION", False);
    XConvertSelection(d, XA_PRIMARY, XInternAtom(d, "UTF8_STRING", False), into, me, CurrentTime);
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    XEvent e;
    while (!XCheckTypedWindowEvent(d, me, SelectionNotify, &e)) {
      if (std::chrono::steady_clock::now() > deadline)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string bytes;
    if (e.xselection.property != None &&
        read_property(d, me, "BRIMCAST_TEST_SELECTION", AnyPropertyType, &bytes, nullptr))
      text = bytes;
    XDestroyWindow(d, me);
  });
  return text;
}

}  // namespace testsupport
