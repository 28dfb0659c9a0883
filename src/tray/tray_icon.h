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
// host the icon is not shown and the main window is the app: it is shown now.
Done setup_tray(shell::App& app, std::shared_ptr<db::AppDb> db);

// Whether the icon is docked in a tray host, so the app can be reached through
// it. While it is not, closing the main window quits.
bool tray_icon_docked(shell::App& app);

// The icon's tray host went away (NoHost): the main window is shown, as nothing
// else leads back to the app. Docking again changes nothing on screen; from then
// on closing the main window hides it again.
void handle_tray_docking(shell::App& app, shell::TrayDocking docking);

// Sets the tooltip for the current TrayVisualState and applies the icon image
// again. "tray icon not found" without the icon; else the database's or the
// shell's text.
Done update_tray_state(shell::App& app, db::AppDb& db);

// The icon's events: a left button release is a click, entering is a hover, leaving
// schedules the hide; everything else is ignored. Failures are logged as warnings
// ("failed to handle tray popover event: {}").
void handle_tray_event(shell::App& app, db::AppDb& db, std::shared_ptr<TrayPopoverState> state,
                       const shell::TrayEvent& event);

// The menu: the two routes bring the main window forward, which closes the
// popover (errors ignored); quit ends the run with exit code 0; unknown ids are
// ignored.
void handle_tray_menu(shell::App& app, const std::string& item_id);

}  // namespace tray
