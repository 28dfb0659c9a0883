// The tray icon "brimcast-tray": its menu (open dashboard, settings, quit), its
// tooltip kept in step with the capture state, and the routing of its pointer
// events to the popover.
//
// Runs on the shell's main thread: the setup hook, the commands that change the
// capture state, and the icon and menu handlers the shell calls there.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "db/app_db.h"
#include "shell/app.h"
#include "tray/popover.h"

namespace tray {

inline constexpr std::string_view kTrayId = "brimcast-tray";
inline constexpr std::string_view kMenuOpenDashboard = "tray-open-dashboard";
inline constexpr std::string_view kMenuSettings = "tray-settings";
inline constexpr std::string_view kMenuQuit = "tray-quit";

// "Open dashboard", "Settings", a separator, "Quit Brimcast"; all enabled.
std::vector<shell::TrayMenuItem> tray_menu();

// Manages a fresh TrayPopoverState, creates the icon with its menu (opened by a
// right click only) and handlers, then update_tray_state. Called once by the
// setup hook after the main window exists; an error ends start-up. Without a tray
// host the icon is simply not shown.
Done setup_tray(shell::App& app, std::shared_ptr<db::AppDb> db);

// Sets the tooltip for the current TrayVisualState and applies the icon image
// again. "tray icon not found" without the icon; else the database's or the
// shell's text.
Done update_tray_state(shell::App& app, db::AppDb& db);

// The icon's events: a left button release is a click, entering is a hover, leaving
// schedules the hide; everything else is ignored. Failures are logged as warnings
// ("failed to handle tray popover event: {}").
void handle_tray_event(shell::App& app, db::AppDb& db, std::shared_ptr<TrayPopoverState> state,
                       const shell::TrayEvent& event);

// The menu: the two routes close the popover and bring the main window forward
// (errors ignored); quit ends the run with exit code 0; unknown ids are ignored.
void handle_tray_menu(shell::App& app, TrayPopoverState& state, const std::string& item_id);

}  // namespace tray
