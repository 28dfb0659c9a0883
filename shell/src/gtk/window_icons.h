// The gtk back end's window icons: the app's icon set, decoded from PNG bytes, as
// GTK's default icon list, so every window (and the _NET_WM_ICON property the
// window manager reads) carries it without setting it window by window.
//
// Main thread only, after GTK is initialised.
#pragma once

#include <string>
#include <vector>

namespace shell::gtk {

// Decodes each image and installs those that decode as the default icon list;
// returns how many were installed. An image that does not decode is skipped.
int set_default_window_icons(const std::vector<std::string>& pngs);

}  // namespace shell::gtk
