// The app's own X display (GDK's) when something goes wrong with it. GDK ends the
// process on an X error that none of its traps expects — a window another program
// destroyed leaves requests in flight that fail (RenderBadPicture among them) —
// and on a lost connection to the X server, in both cases without a word in the
// app's log and without the orderly shutdown.
//
// While a watch lives, an X error on that display is logged once per kind (error,
// request) and GTK goes on; GDK's own traps still catch the errors they expect,
// and only those: an error of an earlier request that Xlib reads while a trap is
// pushed is logged as any other. For that the executable defines XSetErrorHandler
// itself (see display_watch.cpp), ahead of Xlib's. A
// lost connection is logged once, naming the display, and reported to `on_lost`
// instead of ending the process: Xlib calls on the dead display then return at
// once, so the caller can end its event loop and shut down in order.
//
// Threading: made and destroyed on the main thread, after GTK is initialised on an
// X11 display and outside any of GDK's error traps. `on_lost` runs on whichever thread found the
// connection gone (the main thread in practice), once; it must only ask for the loop to end.
#pragma once

#include <gdk/gdk.h>

#include <atomic>
#include <functional>
#include <string>

namespace shell::gtk {

class DisplayWatch {
 public:
  DisplayWatch(GdkDisplay* display, std::function<void()> on_lost);
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  // Xlib's callback after a lost connection, in place of exit().
  void connection_lost();

 private:
  GdkDisplay* display_;
  std::string name_;  // e.g. ":12"
  std::function<void()> on_lost_;
  std::atomic<bool> lost_{false};
};

}  // namespace shell::gtk
