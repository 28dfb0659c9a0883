#include "gtk/work_area.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <optional>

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

std::optional<Size> work_area_for_new_window() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? monitor_for_new_window(display) : nullptr;
  if (monitor == nullptr) {
    return std::nullopt;
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) {
    return std::nullopt;
  }
  return Size{area.width, area.height};
}

Size fit_within(Size size, Size bound) {
  return {std::min(size.width, bound.width), std::min(size.height, bound.height)};
}

}  // namespace

WindowOptions fitted_to_work_area(WindowOptions options) {
  if (!options.fit_work_area) {
    return options;
  }
  const std::optional<Size> area = work_area_for_new_window();
  if (!area) {
    return options;
  }
  options.inner_size = fit_within(options.inner_size, *area);
  if (options.min_inner_size) {
    options.min_inner_size = fit_within(*options.min_inner_size, *area);
  }
  return options;
}

}  // namespace shell::gtk
