// What the app's pages cost while their windows are hidden, which is most of the
// day for a tray app: the pages are drawn so that a page shown once does not keep
// what only drawing it needed.
//
// Without a GPU the engine composites a page's layers through a software GL,
// whose textures, tiles and its threads' heaps stay with the web process after
// the window is hidden (most of what a closed dashboard kept); drawing the page
// straight into its backing store needs none of that, and paints sooner there
// too. With a GPU the engine's own choice stands.
//
// Main thread only (they touch WebKit objects), after GTK is initialised.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace shell::gtk {

// Whether the pages could be drawn on a GPU: a DRM render node under `dri` that
// this user may open, and no request for software GL (`LIBGL_ALWAYS_SOFTWARE`).
bool gpu_available(const std::filesystem::path& dri = "/dev/dri");

// The drawing settings of a page, applied before its view is made (a page made
// with one way of drawing and switched to the other later is not drawn at all):
// with no GPU, no accelerated compositing, unless the user asked the engine for
// it (`WEBKIT_FORCE_COMPOSITING_MODE`).
void apply_drawing_settings(WebKitSettings* settings, bool gpu);

}  // namespace shell::gtk
