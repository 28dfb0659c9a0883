#include "tray/popover.h"

#include <algorithm>
#include <cmath>

#include "config/app_config.h"
#include "lifecycle/main_window.h"
#include "lifecycle/payloads.h"
#include "repos/settings.h"
#include "tray/tray_icon.h"
#include "util/log.h"

namespace tray {
namespace {

spdlog::logger& log() {
  return util::logger("brimcast_lib::tray");
}

Done from(const shell::Status& s) {
  if (!s)
    return util::unexpected(s.message());
  return {};
}

// The icon's tooltip would cover the popover's last row: it is off while the
// popover shows. Its text stays as the capture state set it.
Done enable_icon_tooltip(shell::App& app, bool enabled) {
  if (auto icon = app.tray_by_id(std::string(kTrayId)))
    return from(icon->set_tooltip_enabled(enabled));
  return {};
}

int round_half_away(double v) {
  return static_cast<int>(std::round(v));
}

// Keeps [pos, pos + size) inside [lo, lo + extent) where it fits; a monitor smaller
// than the popover keeps its top/left edge visible.
int clamp_into(int pos, int size, double lo, double extent) {
  const int low = round_half_away(lo);
  const int high = round_half_away(lo + extent) - size;
  return std::max(low, std::min(pos, high));
}

// Whether the window system has the pointer over the popover now.
bool pointer_over_popover(shell::App& app) {
  auto window = app.get_window(std::string(kPopoverLabel));
  if (!window)
    return false;
  auto inside = window->pointer_inside();
  return inside && *inside;
}

// The delayed hide of generation `mine`. The pointer may be over the popover
// before its page has said so — a page still loading, or busy, reports the
// pointer's entry late — and hiding then would take the popover from under it:
// the check is made again a delay later, as long as nothing newer happened.
void hide_popover_when_due(shell::App& app, std::shared_ptr<TrayPopoverState> state,
                           std::uint64_t mine) {
  // The timer fires on the main loop, where clicks and page commands also run: the
  // check and the hide below cannot interleave with a click that pins.
  app.post_to_main_after(kHideDelay, [&app, state, mine] {
    if (state->generation.load() != mine || state->pinned.load(std::memory_order_acquire) ||
        state->pointer_inside.load(std::memory_order_acquire)) {
      return;
    }
    if (pointer_over_popover(app)) {
      hide_popover_when_due(app, state, mine);
      return;
    }
    if (auto hidden = hide_tray_popover_window(app); !hidden)
      log().warn("failed to hide tray popover: {}", hidden.error());
  });
}

}  // namespace

shell::WindowOptions popover_window_options() {
  shell::WindowOptions o;
  o.label = std::string(kPopoverLabel);
  o.page = std::string(kPopoverPage);
  // Named like the main window for the window manager; the popover draws no title.
  o.title = config::app_config().product_name;
  o.inner_size = {kPopoverWidth, kPopoverHeight};
  o.min_inner_size = shell::Size{kPopoverWidth, kPopoverHeight};
  o.max_inner_size = shell::Size{kPopoverWidth, kPopoverHeight};
  o.resizable = false;
  o.decorated = false;
  o.always_on_top = true;
  o.shadow = true;
  o.visible = false;
  o.focused = false;
  // A popover is part of the tray icon, not a window of its own in the taskbar.
  o.skip_taskbar = true;
  // Its page is drawn larger with larger text: the window grows with it, up to
  // the work area, where the page scrolls.
  o.scale_with_text = true;
  o.fit_work_area = true;
  return o;
}

Point popover_position(const shell::TrayRect& icon, const std::optional<shell::TrayRect>& monitor,
                       shell::Size size) {
  const double top = icon.y - size.height - kPopoverGap;
  Point p{round_half_away(icon.x + icon.width / 2 - size.width / 2.0),
          round_half_away(top >= 0 ? top : icon.y + icon.height + kPopoverGap)};
  if (monitor) {
    p.x = clamp_into(p.x, size.width, monitor->x, monitor->width);
    p.y = clamp_into(p.y, size.height, monitor->y, monitor->height);
  }
  return p;
}

util::Result<bool, std::string> main_window_visible(shell::App& app) {
  auto main = app.get_window(std::string(lifecycle::kMainWindowLabel));
  if (!main)
    return false;
  auto visible = main->is_visible();
  if (!visible)
    return util::unexpected(visible.error());
  return *visible;
}

Done show_tray_popover(shell::App& app, TrayPopoverState& state, const shell::TrayRect& icon,
                       const std::optional<shell::TrayRect>& monitor, bool pinned) {
  state.generation.fetch_add(1);
  if (pinned)
    state.pinned.store(true, std::memory_order_release);
  auto window = app.get_window(std::string(kPopoverLabel));
  if (!window) {
    auto made = app.create_window(popover_window_options());
    if (!made)
      return util::unexpected(made.error());
    window = *made;
  }
  // Where the icon is now: a tray host that restarted may have put it elsewhere.
  shell::TrayGeometry place{icon, monitor};
  if (auto tray = app.tray_by_id(std::string(kTrayId))) {
    if (auto now = tray->geometry())
      place = *now;
  }
  auto size = window->inner_size();
  if (!size)
    return util::unexpected(size.error());
  const Point at = popover_position(place.rect, place.monitor, *size);
  if (auto moved = from(window->set_position(at.x, at.y)); !moved)
    return moved;
  if (auto shown = from(window->show()); !shown)
    return shown;
  if (auto tooltip = enable_icon_tooltip(app, false); !tooltip)
    return tooltip;
  if (pinned)
    return from(window->set_focus());
  return {};
}

Done hide_tray_popover_window(shell::App& app) {
  auto window = app.get_window(std::string(kPopoverLabel));
  if (!window)
    return {};
  if (auto hidden = from(window->hide()); !hidden)
    return hidden;
  return enable_icon_tooltip(app, true);
}

Done close_tray_popover(shell::App& app, TrayPopoverState& state) {
  state.generation.fetch_add(1);
  state.pinned.store(false, std::memory_order_release);
  state.pointer_inside.store(false, std::memory_order_release);
  return hide_tray_popover_window(app);
}

void dismiss_tray_popover(shell::App& app) {
  auto state = app.state<TrayPopoverState>();
  Done closed = state ? close_tray_popover(app, *state) : hide_tray_popover_window(app);
  if (!closed)
    log().warn("failed to hide tray popover: {}", closed.error());
}

void schedule_hide_tray_popover(shell::App& app, std::shared_ptr<TrayPopoverState> state) {
  const std::uint64_t mine = state->generation.fetch_add(1) + 1;
  hide_popover_when_due(app, std::move(state), mine);
}

void popover_mouse_entered(TrayPopoverState& state) {
  state.pointer_inside.store(true, std::memory_order_release);
  state.generation.fetch_add(1);
}

void popover_mouse_left(shell::App& app, std::shared_ptr<TrayPopoverState> state) {
  state->pointer_inside.store(false, std::memory_order_release);
  schedule_hide_tray_popover(app, std::move(state));
}

Done handle_tray_left_click(shell::App& app, TrayPopoverState& state, const shell::TrayEvent& ev) {
  auto main_visible = main_window_visible(app);
  if (!main_visible)
    return util::unexpected(main_visible.error());
  if (*main_visible)
    return close_tray_popover(app, state);
  if (auto window = app.get_window(std::string(kPopoverLabel))) {
    auto visible = window->is_visible();
    if (visible && *visible && state.pinned.load(std::memory_order_acquire))
      return close_tray_popover(app, state);
  }
  return show_tray_popover(app, state, ev.rect, ev.monitor, true);
}

Done handle_tray_hover_enter(shell::App& app, db::AppDb& db, TrayPopoverState& state,
                             const shell::TrayEvent& ev) {
  auto main_visible = main_window_visible(app);
  if (!main_visible)
    return util::unexpected(main_visible.error());
  if (*main_visible)
    return close_tray_popover(app, state);
  auto hover = repos::settings::get_setting_or_default(db, "tray.show_on_hover");
  if (!hover)
    return util::unexpected(hover.error().to_string());
  if (*hover != "true")
    return {};
  return show_tray_popover(app, state, ev.rect, ev.monitor, false);
}

}  // namespace tray
