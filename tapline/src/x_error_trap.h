// XErrorTrap: keeps Xlib's process-wide error handlers from ending the process for
// the listener's own connections. Xlib reports protocol errors and a lost
// connection through handlers that, by default, print and call exit(); ours are
// chained in front of whatever was installed before, record what happens on the
// displays registered here, and pass every other display on unchanged.
//
// Threading: every function may be called from any thread.
#pragma once

#include <X11/Xlib.h>

namespace tapline::detail {

struct XErrorRecord {
  int error_code = 0;  // the last protocol error (X11/X.h Bad* value); 0 for none
  int request_code = 0;
  bool connection_lost = false;
};

// Installs the chained handlers once per process.
void install_x_error_handlers();

// Starts and stops recording errors of `display` instead of handing them on.
void watch_display(Display* display);
void unwatch_display(Display* display);

// What has happened on a watched display so far.
XErrorRecord x_errors_of(Display* display);

}  // namespace tapline::detail
