// Fitting a new window to the screen: its inner and minimum inner sizes cut to the
// work area (the monitor less the desktop's panels) of the monitor it opens on.
// GDK gives the work area in application pixels, the units of the window's sizes,
// so a scaled screen (GDK_SCALE=2) is fitted in the window's own scale.
//
// Main thread only, after GTK is initialised.
#pragma once

#include "shell/window.h"

namespace shell::gtk {

// Cuts the inner and the minimum inner size of `options` to the work area when
// they ask for it (fit_work_area); other options are returned as they are. The
// monitor is the one under the pointer, as desktops place new windows, else the
// primary one, else the first.
WindowOptions fitted_to_work_area(WindowOptions options);

}  // namespace shell::gtk
