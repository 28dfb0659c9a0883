#include "gtk/work_area.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

// Xlib's macros (Status, Bool, None) clash with our names: include it last.
#include <gdk/gdkx.h>
#undef Status

namespace shell::gtk {

namespace {

GdkMonitor* monitor_for_new_window(GdkDisplay* display) {
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      if (GdkMonitor* under = gdk_display_get_monitor_at_point(display, x, y)) {
        return under;
      }
    }
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) {
    return primary;
  }
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

std::optional<GdkRectangle> work_area_of(GdkMonitor* monitor) {
  if (monitor == nullptr) {
    return std::nullopt;
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) {
    return std::nullopt;
  }
  return area;
}

Size fit_within(Size size, Size bound) {
  return {std::min(size.width, bound.width), std::min(size.height, bound.height)};
}

Size scaled(Size size, double scale) {
  return {static_cast<int>(std::lround(size.width * scale)),
          static_cast<int>(std::lround(size.height * scale))};
}

bool fixed_size(const WindowOptions& options) {
  return options.min_inner_size == options.inner_size &&
         options.max_inner_size == options.inner_size;
}

// What fitted_to_work_area does, on a known work area (none: no cut).
WindowOptions fitted(WindowOptions options, std::optional<Size> area) {
  const bool fixed = fixed_size(options);
  if (options.scale_with_text) {
    options.inner_size = scaled(options.inner_size, text_scale());
  }
  if (options.fit_work_area && area) {
    options.inner_size = fit_within(options.inner_size, *area);
    if (options.min_inner_size) {
      options.min_inner_size = fit_within(*options.min_inner_size, *area);
    }
  }
  if (fixed) {
    options.min_inner_size = options.inner_size;
    options.max_inner_size = options.inner_size;
  }
  return options;
}

// The part of `extent` from `pos` that lies in [lo, lo + room): where to put it so
// that it does, its leading edge first when it cannot.
int moved_into(int pos, int extent, int lo, int room) {
  return std::max(lo, std::min(pos, lo + room - extent));
}

}  // namespace

double text_scale() {
  GdkScreen* screen = gdk_screen_get_default();
  const double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1;
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

WindowOptions fitted_to_work_area(WindowOptions options) {
  std::optional<Size> area;
  if (options.fit_work_area) {
    GdkDisplay* display = gdk_display_get_default();
    if (auto a = work_area_of(display != nullptr ? monitor_for_new_window(display) : nullptr)) {
      area = Size{a->width, a->height};
    }
  }
  return fitted(std::move(options), area);
}

void apply_size_hints(GtkWindow* window, const WindowOptions& options) {
  GdkGeometry geometry{};
  int hints = 0;
  if (options.min_inner_size) {
    geometry.min_width = options.min_inner_size->width;
    geometry.min_height = options.min_inner_size->height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (options.max_inner_size) {
    geometry.max_width = options.max_inner_size->width;
    geometry.max_height = options.max_inner_size->height;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
}

void refit_to_work_area(GtkWindow* window, const WindowOptions& asked) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!asked.fit_work_area || gdk == nullptr) {
    return;
  }
  const auto area =
      work_area_of(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
  if (!area) {
    return;
  }
  // The frame a window manager draws around a shown window counts against the area.
  Size frame{0, 0};
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  if (gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE) {
    // Both from the server as it is now: GTK's own size may still be the one before
    // a resize the window manager just made (a maximised window on a screen that
    // shrank), and the frame would then come out as nothing.
    GdkRectangle outer{};
    gdk_window_get_frame_extents(gdk, &outer);
    int inner_width = 0;
    int inner_height = 0;
    gdk_window_get_geometry(gdk, nullptr, nullptr, &inner_width, &inner_height);
    frame = {std::max(0, outer.width - inner_width), std::max(0, outer.height - inner_height)};
  }
  const Size room{std::max(1, area->width - frame.width), std::max(1, area->height - frame.height)};
  const WindowOptions fit = fitted(asked, room);
  apply_size_hints(window, fit);

  const auto state = gdk_window_get_state(gdk);
  if ((state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0) {
    return;  // the window manager sizes it to the new area, now that the hints allow
  }
  const Size now{width, height};
  const Size cut = fixed_size(fit) ? fit.inner_size : fit_within(now, room);
  if (cut != now) {
    gtk_window_resize(window, cut.width, cut.height);
  }
  int x = 0;
  int y = 0;
  gtk_window_get_position(window, &x, &y);
  const int inside_x = moved_into(x, cut.width + frame.width, area->x, area->width);
  const int inside_y = moved_into(y, cut.height + frame.height, area->y, area->height);
  if (inside_x != x || inside_y != y) {
    gtk_window_move(window, inside_x, inside_y);
  }
}

ScreenChanges::ScreenChanges(std::function<void()> changed)
    : changed_(std::move(changed)), screen_(gdk_screen_get_default()) {
  if (screen_ == nullptr) {
    return;
  }
  g_signal_connect(screen_, "monitors-changed", G_CALLBACK(&ScreenChanges::on_screen_signal), this);
  g_signal_connect(screen_, "size-changed", G_CALLBACK(&ScreenChanges::on_screen_signal), this);
  // A panel that comes, goes or grows changes the work area only: window managers
  // announce it on the root window.
  if (GDK_IS_X11_DISPLAY(gdk_screen_get_display(screen_))) {
    GdkWindow* root = gdk_screen_get_root_window(screen_);
    gdk_window_set_events(
        root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, &ScreenChanges::on_root_event, this);
    watching_root_ = true;
  }
}

ScreenChanges::~ScreenChanges() {
  if (pending_ != 0) {
    g_source_remove(pending_);
  }
  if (screen_ == nullptr) {
    return;
  }
  g_signal_handlers_disconnect_by_data(screen_, this);
  if (watching_root_) {
    gdk_window_remove_filter(gdk_screen_get_root_window(screen_), &ScreenChanges::on_root_event,
                             this);
  }
}

void ScreenChanges::on_screen_signal(GdkScreen*, gpointer self) {
  static_cast<ScreenChanges*>(self)->schedule();
}

GdkFilterReturn ScreenChanges::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != PropertyNotify) {
    return GDK_FILTER_CONTINUE;
  }
  // GDK keeps the names of the atoms it has seen: no round trip for each change.
  const char* name = gdk_x11_get_xatom_name_for_display(
      gdk_x11_lookup_xdisplay(event->xproperty.display), event->xproperty.atom);
  const std::string_view atom(name != nullptr ? name : "");
  // EWMH's one area, or GTK's own per-monitor areas where the window manager
  // offers them.
  if (atom == "_NET_WORKAREA" || atom.rfind("_GTK_WORKAREAS", 0) == 0) {
    static_cast<ScreenChanges*>(self)->schedule();
  }
  return GDK_FILTER_CONTINUE;
}

void ScreenChanges::schedule() {
  if (pending_ == 0) {
    pending_ = g_idle_add(&ScreenChanges::fire, this);
  }
}

gboolean ScreenChanges::fire(gpointer data) {
  auto* self = static_cast<ScreenChanges*>(data);
  self->pending_ = 0;
  if (self->changed_) {
    self->changed_();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
