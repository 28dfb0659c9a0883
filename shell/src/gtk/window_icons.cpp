#include "gtk/window_icons.h"

#include <gtk/gtk.h>

#include "core/log.h"

namespace shell::gtk {

namespace {

// A new reference to the decoded image, or null.
GdkPixbuf* decode_png(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) {
    return nullptr;
  }
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                               png.size(), &error) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr) != FALSE;
  GdkPixbuf* pixbuf = nullptr;
  if (written && closed) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) {
      g_object_ref(pixbuf);
    }
  } else {
    detail::log().warn("window icon skipped: {}", error ? error->message : "not a PNG image");
  }
  if (error != nullptr) {
    g_error_free(error);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

int set_default_window_icons(const std::vector<std::string>& pngs) {
  GList* icons = nullptr;
  int count = 0;
  for (const auto& png : pngs) {
    if (GdkPixbuf* pixbuf = decode_png(png)) {
      icons = g_list_append(icons, pixbuf);
      ++count;
    }
  }
  if (icons != nullptr) {
    gtk_window_set_default_icon_list(icons);  // takes references of its own
    g_list_free_full(icons, g_object_unref);
  }
  return count;
}

}  // namespace shell::gtk
