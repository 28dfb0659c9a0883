// A real tray host for tests under Xvfb: Debian's `trayer` docked at the top right
// of the display, and what a test needs around it — where our icon's window is on
// screen, the toplevel windows of a size, the input focus, and xdotool.
//
// One thread; the display is named explicitly, so the test's own DISPLAY is not
// needed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/x_property.h"

// Xlib's Display, without Xlib's macros in every test that includes this.
struct _XDisplay;

namespace testsupport {

// Calls `fn` with a connection of its own to the display; false when it cannot
// open. A request about a window that went away meanwhile fails quietly (its call
// returns 0 or nothing) instead of ending the process, as Xlib's or GDK's error
// handler would. Call it on the thread that runs GTK, if the process runs it.
bool with_display(const std::string& display, const std::function<void(_XDisplay*)>& fn);

// Starts `args` (argv[0] found on PATH) with DISPLAY set to `display`; the pid, or
// -1 when it could not be started. The caller reaps it.
pid_t spawn_on(const std::string& display, std::vector<std::string> args);

// Starts `args` on `display` as spawn_on does and waits (a bounded while) until
// `ready` holds, starting it again when it ends before that; the pid, or -1 when
// it could not be kept running.
pid_t start_on(const std::string& display, const std::vector<std::string>& args,
               const std::function<bool()>& ready);

class TrayHost {
 public:
  // Starts trayer and returns once it owns the tray selection (or after a bounded
  // wait); started() is false when trayer could not be kept running. `extra_args`
  // go after the usual ones (a panel of a colour: "--transparent", "true",
  // "--alpha", "0", "--tint", "0x202020").
  explicit TrayHost(std::string display, std::vector<std::string> extra_args = {});
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;
  bool started() const { return pid_ > 0; }
  // Kills the host as a crash would (SIGKILL) and reaps it. Idempotent.
  void kill();

 private:
  pid_t pid_ = -1;
};

// A window's rectangle on screen.
struct ScreenRect {
  unsigned long window = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The mapped window carrying _XEMBED_INFO — a docked tray icon.
std::optional<ScreenRect> embedded_icon(const std::string& display);

// The mapped toplevel windows of exactly this size: children of the root window,
// or the client windows in a window manager's frames.
std::vector<ScreenRect> toplevels_of_size(const std::string& display, int width, int height);

// The mapped toplevel window (as above) whose title (WM_NAME) is `title`; 0 when
// there is none.
unsigned long toplevel_titled(const std::string& display, const std::string& title);

// A window's pixels as 0xAARRGGBB, row by row; the alpha byte is 0xff on a
// visual without alpha. None when the window is gone or not viewable.
struct WindowPixels {
  int width = 0;
  int height = 0;
  int depth = 0;
  unsigned long visual = 0;  // its visual id
  std::vector<std::uint32_t> argb;
};
std::optional<WindowPixels> window_pixels(const std::string& display, unsigned long window);

// Whether a popup menu is mapped: an override-redirect child of the root window
// taller than a tooltip.
bool menu_shown(const std::string& display);
// Whether a client holds the keyboard, as an open menu does once it takes the keys:
// a grab of our own is refused.
bool keyboard_grabbed(const std::string& display);

// Whether a tooltip is mapped: an override-redirect child of the root window
// shorter than a menu.
bool tooltip_shown(const std::string& display);

// Asks the client of `window` to close it, as a window manager does on Alt+F4:
// a WM_PROTOCOLS client message with WM_DELETE_WINDOW. False when it could not
// be sent.
bool request_close(const std::string& display, unsigned long window);

// Destroys `window` from this connection, as some window tools do to another
// program's window (XDestroyWindow). False when the display could not be opened.
bool destroy_window(const std::string& display, unsigned long window);

// Whether `window` still exists (mapped or not).
bool window_exists(const std::string& display, unsigned long window);

// Whether the input focus is `window` or inside it.
bool focus_within(const std::string& display, unsigned long window);

// Runs xdotool with the arguments on the display; true when it exits with 0.
bool xdotool(const std::string& display, const std::vector<std::string>& args);

}  // namespace testsupport
