#include "x_error_trap.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tapline::detail {
namespace {

struct Watched {
  Display* display;
  XErrorRecord record;
};

// Xlib's handlers are process-wide, so the registry of our displays is too.
struct Registry {
  std::mutex mu;
  std::vector<Watched> displays;
  XErrorHandler previous_error = nullptr;
  XIOErrorHandler previous_io_error = nullptr;
};

Registry& registry() {
  static Registry r;
  return r;
}

Watched* find(Registry& r, Display* d) {
  auto it = std::find_if(r.displays.begin(), r.displays.end(),
                         [d](const Watched& w) { return w.display == d; });
  return it == r.displays.end() ? nullptr : &*it;
}

int on_error(Display* d, XErrorEvent* e) {
  Registry& r = registry();
  XErrorHandler previous;
  {
    std::lock_guard lock(r.mu);
    if (Watched* w = find(r, d)) {
      w->record.error_code = e->error_code;
      w->record.request_code = e->request_code;
      return 0;
    }
    previous = r.previous_error;
  }
  return previous ? previous(d, e) : 0;
}

int on_io_error(Display* d) {
  Registry& r = registry();
  XIOErrorHandler previous;
  {
    std::lock_guard lock(r.mu);
    if (Watched* w = find(r, d)) {
      w->record.connection_lost = true;
      return 0;
    }
    previous = r.previous_io_error;
  }
  return previous ? previous(d) : 0;
}

// Called by Xlib after the IO-error handler in place of exit(); returning leaves
// the display marked dead, so the blocked call returns a failure.
void on_io_error_exit(Display* d, void*) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (Watched* w = find(r, d))
    w->record.connection_lost = true;
}

}  // namespace

void install_x_error_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    Registry& r = registry();
    XErrorHandler previous_error = XSetErrorHandler(on_error);
    XIOErrorHandler previous_io = XSetIOErrorHandler(on_io_error);
    std::lock_guard lock(r.mu);
    r.previous_error = previous_error;
    r.previous_io_error = previous_io;
  });
}

void watch_display(Display* display) {
  {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    if (!find(r, display))
      r.displays.push_back(Watched{display, {}});
  }
  XSetIOErrorExitHandler(display, on_io_error_exit, nullptr);
}

void unwatch_display(Display* display) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  std::erase_if(r.displays, [display](const Watched& w) { return w.display == display; });
}

XErrorRecord x_errors_of(Display* display) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (Watched* w = find(r, display))
    return w->record;
  return {};
}

}  // namespace tapline::detail
