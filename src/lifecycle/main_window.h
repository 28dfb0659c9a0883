// lifecycle main window: creates the window "main" at start-up in the mode the
// settings decide, tells the pages the start mode, and brings the window forward on
// request (tray, commands, a second launch) with the events the UI routes by.
//
// Runs on the shell's main thread (setup hook, commands, tray and single-instance
// callbacks).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "lifecycle/payloads.h"
#include "shell/app.h"
#include "util/result.h"

namespace lifecycle {

using Done = util::Result<void, std::string>;

// The window "main" as a start mode wants it.
shell::WindowOptions main_window_options(StartupMode mode);

// Reads `onboarding_complete`, creates "main" (visible only while onboarding is not
// complete) and emits "app://startup-mode" to all windows. Any failure is returned
// and ends start-up.
Done setup_main_window(shell::App& app, db::AppDb& db);

// Closes the tray popover, then shows (restoring it when minimised), raises and
// focuses "main". When it was hidden, sends "app://main-window-shown"
// with the surface the route names; when a route is given, then sends
// "app://navigate" with it. Errors: "main window not found" or the shell's text.
Done show_main_window_with_navigate_payload(shell::App& app,
                                            const std::optional<std::string>& route);

// The running instance's answer to a second launch: show the dashboard. The
// launch's working directory and arguments are outside text: the log line has
// their control characters escaped.
void handle_single_instance_activation(shell::App& app, const std::vector<std::string>& args,
                                       const std::string& cwd);

// The argument list as a debug list: ["a", "b \"c\""], each item escaped as
// shell::escaped_for_log does.
std::string debug_list(const std::vector<std::string>& items);

}  // namespace lifecycle
