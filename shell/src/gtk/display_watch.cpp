#include "gtk/display_watch.h"

#include <dlfcn.h>

#include <mutex>
#include <set>
#include <tuple>

#include "core/log.h"

// Xlib's macros (Status, Bool, None) clash with our names: include it last.
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#undef Status

namespace shell::gtk {
namespace {

// Xlib's error handlers are process-wide and take no data of ours: which display
// is watched, and what was logged of it, lives beside them.
struct Registry {
  std::mutex mu;
  Display* watched = nullptr;
  std::string name;
  bool installed = false;
  XErrorHandler previous_error = nullptr;       // GDK's, which ends the process
  XIOErrorHandler previous_io_error = nullptr;  // GDK's, which ends the process
  std::set<std::tuple<int, int, int>> logged;   // error code, request, minor request
  // The handler that whoever last called XSetErrorHandler asked for, once ours is
  // in place: ours, or a trap's (GDK's, while one of its error traps is pushed).
  XErrorHandler asked = nullptr;
  // The first request made under the trap's handler: errors of requests before it
  // are no concern of the trap.
  unsigned long trap_start = 0;
};

Registry& registry() {
  static Registry r;
  return r;
}

int on_error(Display* display, XErrorEvent* error);

// Every XSetErrorHandler of the process, GDK's included, comes here (below). Once
// our handler is in place it stays in place: another handler is only noted, and
// gets the errors of the requests made while it is asked for, and all errors of
// other displays. (The input listener's handler, put in place for good on its own
// displays, hands the rest back to the one it replaced: to ours.) GDK pushes a trap by
// putting its handler in place and pops it by putting ours back; an error of a
// request made before the push (Xlib reads errors late, often while the trap's
// XSync waits) would otherwise reach GDK's handler, which ends the process for an
// error none of its traps covers.
XErrorHandler set_error_handler(XErrorHandler handler) {
  using Setter = XErrorHandler (*)(XErrorHandler);
  static const auto real = reinterpret_cast<Setter>(dlsym(RTLD_NEXT, "XSetErrorHandler"));
  // No Xlib call is made under our lock. Xlib holds a display while it tells one of
  // its errors, and on_error then takes our lock; a call on that display made
  // under our lock (here, from the input listener's thread) would wait for the
  // display while the thread telling the error waits for us.
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  if (!r.installed || real == nullptr) {
    lock.unlock();
    return real != nullptr ? real(handler) : nullptr;
  }
  // A handler asked for anew takes the requests made from now on. Asked for again
  // (a trap pushed inside a trap), it keeps the ones it had.
  Display* const watched = handler != on_error && handler != r.asked ? r.watched : nullptr;
  if (watched != nullptr) {
    lock.unlock();
    const unsigned long next = XNextRequest(watched);
    lock.lock();
    r.trap_start = next;
  }
  const XErrorHandler previous = r.asked;
  r.asked = handler;
  return previous;
}

// What reaches here on the watched display outside a trap's requests is an error
// GDK did not expect (or a late one of a trap it asked to ignore), which its
// handler would end the process for.
int on_error(Display* display, XErrorEvent* error) {
  // A trap's handler may hand an error that is not its own to the handler it
  // replaced, which is this one: that error is ours, not the trap's again.
  thread_local bool handing_on = false;
  Registry& r = registry();
  XErrorHandler other = nullptr;
  bool first_of_its_kind = false;
  std::string name;
  {
    std::lock_guard lock(r.mu);
    const bool trapped = r.asked != on_error && !handing_on;
    if (display != r.watched) {
      other = trapped ? r.asked : r.previous_error;
    } else if (trapped && error->serial >= r.trap_start) {
      other = r.asked;
    } else {
      first_of_its_kind =
          r.logged.emplace(error->error_code, error->request_code, error->minor_code).second;
      name = r.name;
    }
  }
  if (other != nullptr) {
    handing_on = true;
    const int handled = other(display, error);
    handing_on = false;
    return handled;
  }
  if (first_of_its_kind) {
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    // Info, not a warning: a late answer to a request GDK trapped and chose to
    // ignore (a GL drawable it frees after its window went) comes here too.
    detail::log().info("X error on display {}: {} (request {}.{}, resource 0x{:x}); going on", name,
                       text, error->request_code, error->minor_code, error->resourceid);
  }
  return 0;
}

int on_io_error(Display* display) {
  Registry& r = registry();
  XIOErrorHandler previous = nullptr;
  {
    std::lock_guard lock(r.mu);
    if (display == r.watched) {
      return 0;  // Xlib goes on to the watch's exit handler
    }
    previous = r.previous_io_error;
  }
  return previous != nullptr ? previous(display) : 0;
}

// Called by Xlib after the IO-error handler in place of exit(); returning leaves
// the display marked dead, and every call on it returns at once.
void on_io_error_exit(Display*, void* watch) {
  static_cast<DisplayWatch*>(watch)->connection_lost();
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    Registry& r = registry();
    XErrorHandler previous_error = XSetErrorHandler(on_error);
    XIOErrorHandler previous_io_error = XSetIOErrorHandler(on_io_error);
    std::lock_guard lock(r.mu);
    r.previous_error = previous_error;
    r.previous_io_error = previous_io_error;
    r.asked = on_error;
    r.installed = true;
  });
}

}  // namespace

DisplayWatch::DisplayWatch(GdkDisplay* display, std::function<void()> on_lost)
    : display_(display), on_lost_(std::move(on_lost)) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  name_ = DisplayString(xdisplay);
  install_handlers();
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.watched = xdisplay;
    r.name = name_;
    r.logged.clear();
  }
  XSetIOErrorExitHandler(xdisplay, on_io_error_exit, this);
}

DisplayWatch::~DisplayWatch() {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
  XSetIOErrorExitHandler(xdisplay, nullptr, nullptr);  // Xlib's own again
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.watched = nullptr;
  }
}

void DisplayWatch::connection_lost() {
  if (lost_.exchange(true)) {
    return;
  }
  detail::log().error("lost the connection to the X display {}: shutting down", name_);
  if (on_lost_) {
    on_lost_();
  }
}

}  // namespace shell::gtk

// The process's XSetErrorHandler: GDK's and every other library's calls bind to
// this definition of the executable ahead of Xlib's, which it calls in turn.
extern "C" XErrorHandler XSetErrorHandler(XErrorHandler handler) {
  return shell::gtk::set_error_handler(handler);
}

// The process's XIQueryPointer, ahead of libXi's in the same way. On a display
// whose connection was lost the request fails and fills in nothing, and GDK (which
// asks it for the pointer's state while it handles a focus change, among others)
// frees the button mask of the answer all the same: an uninitialised pointer,
// a crash in the middle of the orderly shutdown. Whatever the real call leaves
// unset reads as no pointer, no buttons and no modifiers.
extern "C" int XIQueryPointer(Display* display, int deviceid, Window win, Window* root,
                              Window* child, double* root_x, double* root_y, double* win_x,
                              double* win_y, XIButtonState* buttons, XIModifierState* mods,
                              XIGroupState* group) {
  using Query = int (*)(Display*, int, Window, Window*, Window*, double*, double*, double*, double*,
                        XIButtonState*, XIModifierState*, XIGroupState*);
  static const auto real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "XIQueryPointer"));
  *root = *child = 0;
  *root_x = *root_y = *win_x = *win_y = 0;
  *buttons = XIButtonState{};
  *mods = XIModifierState{};
  *group = XIGroupState{};
  return real != nullptr ? real(display, deviceid, win, root, child, root_x, root_y, win_x, win_y,
                                buttons, mods, group)
                         : 0;
}
