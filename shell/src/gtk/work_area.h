// Fitting windows to the screen: a window's inner and minimum inner sizes grown
// with the desktop's text scale where the window asks for it, and cut to the work
// area (the monitor less the desktop's panels) of the monitor it opens on — and
// cut again, while it is open, whenever the monitors or the work area change. GDK
// gives the work area in application pixels, the units of the window's sizes, so
// a scaled screen (GDK_SCALE=2) is fitted in the window's own scale.
//
// Main thread only, after GTK is initialised.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/window.h"

namespace shell::gtk {

// How much larger than at the standard 96 dpi the desktop draws text: the
// screen's font resolution (Xft.dpi, GDK_DPI_SCALE) over 96. WebKit zooms the
// pages by the same factor, so a page's content is that much larger too.
double text_scale();

// The options as the window opens: the inner size grown with the text scale
// (scale_with_text), then the inner and the minimum inner size cut to the work area
// (fit_work_area), a fixed size kept fixed. The monitor is the one under the
// pointer, as desktops place new windows, else the primary one, else the first.
WindowOptions fitted_to_work_area(WindowOptions options);

// Sets the window's minimum and maximum size (its geometry hints) from `options`.
void apply_size_hints(GtkWindow* window, const WindowOptions& options);

// After a change of the screen, fits a window made with `asked` (the options before
// fitting) to the work area of the monitor it is on now: its minimum size (and a
// fixed size) is cut again from what it asked, as at start; a window larger than
// the area is cut to it and moved inside it; a maximised or full-screen one keeps
// its state on the new area. Nothing for a window that does not fit_work_area.
void refit_to_work_area(GtkWindow* window, const WindowOptions& asked);

// Calls `changed` on the main loop, once for a burst, after the monitors, the
// screen's size or the work area changed. Stops calling when destroyed.
class ScreenChanges {
 public:
  explicit ScreenChanges(std::function<void()> changed);
  ~ScreenChanges();
  ScreenChanges(const ScreenChanges&) = delete;
  ScreenChanges& operator=(const ScreenChanges&) = delete;

 private:
  static void on_screen_signal(GdkScreen*, gpointer self);
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static gboolean fire(gpointer self);
  void schedule();

  std::function<void()> changed_;
  GdkScreen* screen_ = nullptr;
  bool watching_root_ = false;
  guint pending_ = 0;  // the idle source of the next call, or 0
};

}  // namespace shell::gtk
