#include "support/tray_host.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/spawn.h"

// Xlib's macros clash with other headers: include it last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace testsupport {
namespace {

int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// The window's rectangle on screen; none when it went away meanwhile.
std::optional<ScreenRect> rect_of(Display* d, Window w, const XWindowAttributes& attrs) {
  ScreenRect r;
  r.window = w;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child))
    return std::nullopt;
  r.width = attrs.width;
  r.height = attrs.height;
  return r;
}

bool has_property(Display* d, Window w, Atom name) {
  int count = 0;
  Atom* props = XListProperties(d, w, &count);
  bool has = false;
  for (int i = 0; i < count; ++i)
    has |= props[i] == name;
  if (props)
    XFree(props);
  return has;
}

std::optional<ScreenRect> find_embedded(Display* d, Window w, Atom info) {
  if (has_property(d, w, info)) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable)
      return rect_of(d, w, attrs);
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n))
    return std::nullopt;
  std::optional<ScreenRect> found;
  for (unsigned i = 0; i < n && !found; ++i)
    found = find_embedded(d, children[i], info);
  if (children)
    XFree(children);
  return found;
}

bool tray_selection_owned(const std::string& display) {
  bool owned = false;
  with_display(display, [&](Display* d) {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    owned = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
  });
  return owned;
}

// Calls `fn` with each mapped child of the root window.
void for_each_mapped_toplevel(
    const std::string& display,
    const std::function<void(Display*, Window, const XWindowAttributes&)>& fn) {
  with_display(display, [&](Display* d) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
      return;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes attrs;
      if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable)
        fn(d, children[i], attrs);
    }
    if (children)
      XFree(children);
  });
}

// Calls `fn` with each mapped client window: a child of the root window, or the
// client in a window manager's frame. A window manager marks its clients with
// WM_STATE; without one the toplevel is the client.
void for_each_mapped_client(
    const std::string& display,
    const std::function<void(Display*, Window, const XWindowAttributes&)>& fn) {
  for_each_mapped_toplevel(display, [&](Display* d, Window top, const XWindowAttributes& attrs) {
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    bool framed = false;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!has_property(d, top, wm_state) && XQueryTree(d, top, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes child;
        if (has_property(d, children[i], wm_state) &&
            XGetWindowAttributes(d, children[i], &child) && child.map_state == IsViewable) {
          framed = true;
          fn(d, children[i], child);
        }
      }
    }
    if (children)
      XFree(children);
    if (!framed)
      fn(d, top, attrs);
  });
}

// Whether a popup (an override-redirect toplevel: a menu or a tooltip) is mapped
// with a height `tall` accepts. Input-only windows draw nothing: an open GTK menu
// keeps one, 10 pixels square, for its pointer grab.
bool popup_shown(const std::string& display, const std::function<bool(int)>& tall) {
  bool shown = false;
  for_each_mapped_toplevel(display, [&](Display*, Window, const XWindowAttributes& attrs) {
    shown |= attrs.override_redirect && attrs.c_class == InputOutput && tall(attrs.height);
  });
  return shown;
}

constexpr int kMenuMinHeight = 60;

}  // namespace

pid_t spawn_on(const std::string& display, std::vector<std::string> args) {
  std::vector<std::string> env_text{"DISPLAY=" + display};
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("DISPLAY=", 0) != 0)
      env_text.push_back(*e);
  }
  return spawn_with_env(std::move(args), std::move(env_text));
}

// The probes are synchronous and on one thread, so the process-wide error handler
// is theirs while they run; the XSync before it is put back collects any error.
bool with_display(const std::string& display, const std::function<void(Display*)>& fn) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr)
    return false;
  const auto previous = XSetErrorHandler(ignore_x_error);
  fn(d);
  XSync(d, False);
  XSetErrorHandler(previous);
  XCloseDisplay(d);
  return true;
}

// On a loaded machine an X client now and then ends at once ("cannot open
// display") on a server that takes connections: it is started again then, a few
// times, before it counts as not started.
pid_t start_on(const std::string& display, const std::vector<std::string>& args,
               const std::function<bool()>& ready) {
  using Clock = std::chrono::steady_clock;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const pid_t pid = spawn_on(display, args);
    if (pid <= 0)
      return -1;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    bool ended = false;
    while (Clock::now() < deadline && !ready()) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended)
      return pid;  // ready, or still running but slow: the test's own waits tell the rest
  }
  return -1;
}

// A test that uses the host needs it to own the tray selection, so the constructor
// waits for that.
TrayHost::TrayHost(std::string display, std::vector<std::string> extra_args) {
  std::vector<std::string> args{"trayer",  "--edge",        "top",  "--align",
                                "right",   "--height",      "24",   "--widthtype",
                                "request", "--SetDockType", "false"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  pid_ = start_on(display, args, [&] { return tray_selection_owned(display); });
}

TrayHost::~TrayHost() {
  kill();
}

void TrayHost::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::optional<ScreenRect> embedded_icon(const std::string& display) {
  std::optional<ScreenRect> found;
  with_display(display, [&](Display* d) {
    found = find_embedded(d, DefaultRootWindow(d), XInternAtom(d, "_XEMBED_INFO", False));
  });
  return found;
}

std::vector<ScreenRect> toplevels_of_size(const std::string& display, int width, int height) {
  std::vector<ScreenRect> out;
  for_each_mapped_client(display, [&](Display* d, Window w, const XWindowAttributes& attrs) {
    if (attrs.width == width && attrs.height == height) {
      if (auto r = rect_of(d, w, attrs))
        out.push_back(*r);
    }
  });
  return out;
}

unsigned long toplevel_titled(const std::string& display, const std::string& title) {
  unsigned long found = 0;
  for_each_mapped_client(display, [&](Display* d, Window w, const XWindowAttributes&) {
    char* name = nullptr;
    if (found == 0 && XFetchName(d, w, &name) != 0 && name != nullptr && title == name)
      found = w;
    if (name != nullptr)
      XFree(name);
  });
  return found;
}

std::optional<WindowPixels> window_pixels(const std::string& display, unsigned long window) {
  std::optional<WindowPixels> out;
  with_display(display, [&](Display* d) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, window, &attrs) || attrs.map_state != IsViewable)
      return;
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (image == nullptr)
      return;
    WindowPixels p;
    p.width = attrs.width;
    p.height = attrs.height;
    p.depth = attrs.depth;
    p.visual = XVisualIDFromVisual(attrs.visual);
    const std::uint32_t opaque = attrs.depth == 32 ? 0u : 0xff000000u;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x)
        p.argb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) | opaque);
    }
    XDestroyImage(image);
    out = std::move(p);
  });
  return out;
}

bool menu_shown(const std::string& display) {
  return popup_shown(display, [](int height) { return height >= kMenuMinHeight; });
}

bool keyboard_grabbed(const std::string& display) {
  bool grabbed = false;
  with_display(display, [&](Display* d) {
    const int taken =
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (taken == GrabSuccess)
      XUngrabKeyboard(d, CurrentTime);
    grabbed = taken == AlreadyGrabbed;
  });
  return grabbed;
}

bool tooltip_shown(const std::string& display) {
  return popup_shown(display, [](int height) { return height > 1 && height < kMenuMinHeight; });
}

bool request_close(const std::string& display, unsigned long window) {
  Status sent = 0;
  with_display(display, [&](Display* d) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    sent = XSendEvent(d, window, False, NoEventMask, &ev);
  });
  return sent != 0;
}

bool destroy_window(const std::string& display, unsigned long window) {
  return with_display(display, [&](Display* d) { XDestroyWindow(d, window); });
}

bool window_exists(const std::string& display, unsigned long window) {
  bool exists = false;
  with_display(display, [&](Display* d) {
    XWindowAttributes attrs;
    exists = XGetWindowAttributes(d, window, &attrs) != 0;
  });
  return exists;
}

bool focus_within(const std::string& display, unsigned long window) {
  bool within = false;
  with_display(display, [&](Display* d) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // Walk up from the focus window to the root.
    while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(d)) {
      if (focus == window) {
        within = true;
        return;
      }
      Window root, parent, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d, focus, &root, &parent, &children, &n))
        return;
      if (children)
        XFree(children);
      focus = parent;
    }
  });
  return within;
}

bool xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = spawn_on(display, argv);
  if (pid <= 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
