// The tray popover: a small borderless window under (or above) the tray icon,
// shown pinned by a left click or transiently while the pointer hovers over the
// icon, and hidden again 900 ms after the pointer left both the icon and the
// popover page. The window "tray-popover" is made on the first show and then kept,
// hidden, for the rest of the run.
//
// Threading: everything here runs on the shell's main thread — the icon events,
// the page's commands and the delayed hide, whose timer fires on the main loop —
// so a click that pins the popover and a pending hide never interleave. The state
// is atomics all the same, as it is managed state any thread may look at.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/app_db.h"
#include "shell/app.h"
#include "util/result.h"

namespace tray {

using Done = util::Result<void, std::string>;

inline constexpr std::string_view kPopoverLabel = "tray-popover";
inline constexpr std::string_view kPopoverPage = "/index.html?trayPopover=today";
// The popover's fixed inner size at the desktop's standard text size (it grows with
// larger text, cut to the work area) and its distance from the icon, in GDK units.
inline constexpr int kPopoverWidth = 408;
inline constexpr int kPopoverHeight = 368;
inline constexpr int kPopoverGap = 8;
// How long a hover-opened popover stays after the pointer left icon and page.
inline constexpr std::chrono::milliseconds kHideDelay{900};

// Managed application state, made by setup_tray; all zero/false at start.
struct TrayPopoverState {
  // Bumped by every show, close, pointer entry and scheduled hide: a delayed hide
  // acts only while the counter still has the value it took when scheduled.
  std::atomic<std::uint64_t> generation{0};
  // Opened by a left click: no delayed hide closes it.
  std::atomic<bool> pinned{false};
  // The pointer is over the popover page (the page's enter/leave commands).
  std::atomic<bool> pointer_inside{false};
};

// The window "tray-popover": the popover page, titled with the product name for
// the window manager, 408 × 368 fixed (grown with the desktop's text scale, as its
// page is, and cut to the work area, where the page scrolls), no frame, above
// other windows, with a shadow, hidden and unfocused when made.
shell::WindowOptions popover_window_options();

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// A popover of `size` centred on the icon, 8 above it when there is room above,
// else 8 below; both rounded half away from zero; then kept inside `monitor` (the
// monitor holding the icon) when it is known. Icon (1000, 0, 22 × 24), 408 × 368
// → (807, 32).
Point popover_position(const shell::TrayRect& icon, const std::optional<shell::TrayRect>& monitor,
                       shell::Size size = {kPopoverWidth, kPopoverHeight});

// False when there is no window "main"; the shell's text when asking fails.
util::Result<bool, std::string> main_window_visible(shell::App& app);

// Cancels every pending hide, pins when asked (a hover show never unpins), makes
// the window if needed, places it by the icon where the tray host has it now (the
// event's `icon` and `monitor` when the icon cannot tell) and by the window's own
// size, shows it with the icon's tooltip off, and focuses it when pinned.
Done show_tray_popover(shell::App& app, TrayPopoverState& state, const shell::TrayRect& icon,
                       const std::optional<shell::TrayRect>& monitor, bool pinned);

// Hides "tray-popover" if it exists. The icon's tooltip, off while the popover
// shows (it would cover the popover's last row), is on again.
Done hide_tray_popover_window(shell::App& app);

// Closing: bump the generation, unpin, pointer outside, then hide the window.
Done close_tray_popover(shell::App& app, TrayPopoverState& state);

// Closes the popover as closing always does, with the managed state (before the
// tray is set up there is none, and the window, if any, is only hidden). For a
// window manager's close request (the window is kept, so the caller refuses the
// request) and before the main window shows. A failing hide is logged ("failed to
// hide tray popover: {}").
void dismiss_tray_popover(shell::App& app);

// Bumps the generation and hides the popover kHideDelay later, unless by then the
// generation moved on, it was pinned or the pointer is over the page. Where the
// page has not yet reported a pointer the window system has over the popover,
// the hide looks again a delay later instead. A failing hide is logged ("failed
// to hide tray popover: {}").
void schedule_hide_tray_popover(shell::App& app, std::shared_ptr<TrayPopoverState> state);

// The page reports the pointer over it: it stays, and pending hides are cancelled.
void popover_mouse_entered(TrayPopoverState& state);
// The page reports the pointer left it: a delayed hide starts.
void popover_mouse_left(shell::App& app, std::shared_ptr<TrayPopoverState> state);

// A left click on the icon: with the main window visible the popover closes; a
// shown pinned popover closes; otherwise it is shown pinned.
Done handle_tray_left_click(shell::App& app, TrayPopoverState& state, const shell::TrayEvent& ev);

// The pointer entered the icon: with the main window visible the popover closes;
// else it is shown (not pinned) when `tray.show_on_hover` is exactly "true".
Done handle_tray_hover_enter(shell::App& app, db::AppDb& db, TrayPopoverState& state,
                             const shell::TrayEvent& ev);

}  // namespace tray
