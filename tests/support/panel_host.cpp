#include "support/panel_host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <vector>

// Xlib's macros clash with other headers: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {
namespace {

constexpr int kPanelWidth = 200;
constexpr int kPanelHeight = 24;
constexpr int kIconSide = 22;
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;

// A request about an icon that went away meanwhile fails quietly.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

// 8 bits a channel to the 16 of _NET_SYSTEM_TRAY_COLORS.
unsigned long channel16(std::uint32_t rgb, int shift) {
  return ((rgb >> shift) & 0xff) * 0x101;
}

}  // namespace

PanelHost::PanelHost(std::string display, PanelHostOptions options)
    : display_(std::move(display)), options_(options) {
  Display* d = XOpenDisplay(display_.c_str());
  if (d == nullptr || pipe2(wake_, O_CLOEXEC) != 0) {
    if (d != nullptr)
      XCloseDisplay(d);
    return;
  }
  XSetErrorHandler(ignore_x_error);
  connection_ = d;
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  visual_ = XVisualIDFromVisual(DefaultVisual(d, screen));
  XVisualInfo alpha{};
  if (options_.alpha_visual && XMatchVisualInfo(d, screen, 32, TrueColor, &alpha))
    visual_ = alpha.visualid;

  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = options_.background;  // the default visual is 24-bit TrueColor
  attrs.event_mask = SubstructureNotifyMask;
  panel_ = XCreateWindow(d, root, DisplayWidth(d, screen) - kPanelWidth, 0, kPanelWidth,
                         kPanelHeight, 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  const long orientation = 0;  // horizontal
  XChangeProperty(d, panel_, XInternAtom(d, "_NET_SYSTEM_TRAY_ORIENTATION", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&orientation), 1);
  const long visual = static_cast<long>(visual_);
  XChangeProperty(d, panel_, XInternAtom(d, "_NET_SYSTEM_TRAY_VISUAL", False), XA_VISUALID, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&visual), 1);
  if (options_.foreground) {
    // Foreground, error, warning, success: the test only looks at the first.
    std::vector<long> colours;
    for (int i = 0; i < 4; ++i) {
      for (int shift : {16, 8, 0})
        colours.push_back(static_cast<long>(channel16(*options_.foreground, shift)));
    }
    XChangeProperty(d, panel_, XInternAtom(d, "_NET_SYSTEM_TRAY_COLORS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(colours.data()),
                    static_cast<int>(colours.size()));
  }
  XMapRaised(d, panel_);

  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const Atom selection = XInternAtom(d, name.c_str(), False);
  XSetSelectionOwner(d, selection, panel_, CurrentTime);
  if (XGetSelectionOwner(d, selection) != panel_)
    return;
  XClientMessageEvent manager{};
  manager.type = ClientMessage;
  manager.window = root;
  manager.message_type = XInternAtom(d, "MANAGER", False);
  manager.format = 32;
  manager.data.l[0] = CurrentTime;
  manager.data.l[1] = static_cast<long>(selection);
  manager.data.l[2] = static_cast<long>(panel_);
  XSendEvent(d, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&manager));
  XSync(d, False);
  started_ = true;
  thread_ = std::thread([this] { serve(); });
}

PanelHost::~PanelHost() {
  if (thread_.joinable()) {
    const char byte = 1;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
  }
  if (connection_ != nullptr)
    XCloseDisplay(connection_);
  for (int fd : wake_) {
    if (fd >= 0)
      close(fd);
  }
}

void PanelHost::serve() {
  Display* d = connection_;
  const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom xembed = XInternAtom(d, "_XEMBED", False);
  int next_x = 2;
  while (true) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != ClientMessage || event.xclient.message_type != opcode ||
          event.xclient.data.l[1] != kRequestDock) {
        continue;
      }
      const auto icon = static_cast<Window>(event.xclient.data.l[2]);
      if (icon == icon_.load())
        continue;  // asked again before it noticed: it is docked already
      XReparentWindow(d, icon, panel_, next_x, (kPanelHeight - kIconSide) / 2);
      XResizeWindow(d, icon, kIconSide, kIconSide);
      XMapRaised(d, icon);
      XClientMessageEvent notify{};
      notify.type = ClientMessage;
      notify.window = icon;
      notify.message_type = xembed;
      notify.format = 32;
      notify.data.l[0] = CurrentTime;
      notify.data.l[1] = kEmbeddedNotify;
      notify.data.l[3] = static_cast<long>(panel_);
      notify.data.l[4] = 0;  // protocol version
      XSendEvent(d, icon, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
      XSync(d, False);
      next_x += kIconSide + 2;
      icon_ = icon;
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, 1000) > 0 && (fds[1].revents & POLLIN) != 0)
      return;
  }
}

}  // namespace testsupport
