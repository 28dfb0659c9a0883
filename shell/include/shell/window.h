// Windows by label: the options a window is created with, the handle the app
// uses to show, hide, focus and move it, and the window events it reports.
//
// Threading: Window methods may be called from any thread. Where the window
// system needs the main thread (gtk), a call from another thread is posted
// there and the caller waits for the answer — so never call them from a
// thread the main thread is waiting on, nor before run() from another thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/result.h"

namespace shell {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct WindowOptions {
  std::string label;                 // unique per app, e.g. "main", "tray-popover"
  std::string page = "/index.html";  // page path on the app origin, query allowed
  std::string title;
  Size inner_size{800, 600};  // logical pixels
  std::optional<Size> min_inner_size;
  std::optional<Size> max_inner_size;
  bool resizable = true;
  bool decorated = true;  // title bar and frame
  bool always_on_top = false;
  bool visible = true;  // shown when created
  bool focused = true;  // takes focus when shown the first time
  bool skip_taskbar = false;
  bool shadow = true;
  // The page extends under a transparent title bar where the desktop offers
  // one; elsewhere an ordinary decorated window is used.
  bool transparent_titlebar = false;
  // The inner size and the minimum inner size are cut to the work area of the
  // monitor the window opens on (the screen less the desktop's panels), in the
  // window's own scale, so that a large window still fits a small or scaled screen;
  // and cut again when the monitors or the work area change while it is open.
  bool fit_work_area = false;
  // The inner size is the one the page wants at the desktop's standard text size:
  // it grows with the desktop's text scale (large text), as the page's content
  // does. A window of a fixed size (minimum and maximum equal to the inner size)
  // stays fixed at the size it grew to.
  bool scale_with_text = false;
};

// A window of the app. Operations on a window that was closed fail with
// "window <label> was closed".
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  // Shows the window, restoring it when it was minimised.
  virtual Status show() = 0;
  virtual Status hide() = 0;
  // Raises the window and gives it the keyboard focus.
  virtual Status set_focus() = 0;
  // Top-left corner of the outer window in GDK (logical) screen units, the
  // units of a TrayRect.
  virtual Status set_position(int x, int y) = 0;
  // Shown and on screen: false while hidden, not mapped or minimised.
  virtual Result<bool> is_visible() = 0;
  // Whether the pointer is over the window now, as the window system sees it —
  // ahead of what its page reports of it, which a busy page tells late. A back
  // end that cannot tell answers false.
  virtual Result<bool> pointer_inside() { return false; }
  // The inner size as it is now (grown with the text scale, cut to the work area,
  // or as the user resized it), in the units of set_position.
  virtual Result<Size> inner_size() = 0;
  // Destroys the window without asking the window-event handler.
  virtual Status close() = 0;
};

enum class WindowEventKind {
  CloseRequested,  // the user asked to close (title-bar button, window manager)
  Destroyed,
  Focused,
  Unfocused,
  // The user asked, in this window, for the whole app to quit (Ctrl+Q, as desktop
  // applications take it). The shell quits nothing itself.
  QuitRequested,
};

struct WindowEvent {
  std::string label;
  WindowEventKind kind;
};

// What the handler wants done with the event. Only CloseRequested can be
// prevented; for the other kinds the answer is ignored.
enum class EventResponse { Default, PreventDefault };

// Runs on the main thread for every event of every window.
using WindowEventHandler = std::function<EventResponse(const WindowEvent&)>;

}  // namespace shell
