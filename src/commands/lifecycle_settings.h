// The commands that change the three lifecycle settings deciding whether anything
// is measured — `onboarding_complete`, `launch_on_login`, `tracking_paused` — and
// the start-up step that brings the login item (the XDG autostart entry) in line
// with `launch_on_login`. After each change the capture flag follows the gate, the
// tray follows the new state and the main window gets a new lifecycle record.
//
// Runs on the shell's main thread, one command at a time; the capture flag is an
// atomic also written by the capture tick, and every settings access takes the
// database lock by itself.
#pragma once

#include <string>
#include <string_view>

#include "capture/capture_handle.h"
#include "db/app_db.h"
#include "shell/app.h"
#include "util/result.h"

namespace commands::lifecycle_settings {

using Done = util::Result<void, std::string>;

inline constexpr std::string_view kNeedsAccessibility =
    "Cannot complete onboarding until Accessibility is granted.";
inline constexpr std::string_view kNeedsLaunchOnLogin =
    "Cannot complete onboarding until launch on login is enabled.";

// `launch_on_login` (or its default) is exactly "true".
util::Result<bool, std::string> should_enable_launch_on_login(db::AppDb& db);

// Enables or disables the login item as `launch_on_login` says: a login item
// removed elsewhere comes back, a stale one goes.
Done sync_launch_on_login(shell::App& app, db::AppDb& db);

// The start-up form: a login item that cannot be brought in line is logged at warn
// level and `launch_on_login` then stores what the entry really is, so an
// unusable autostart folder never stops the application from starting. Only a
// database error is returned.
Done sync_launch_on_login_at_start(shell::App& app, db::AppDb& db);

// Stores the choice and switches the login item. When switching fails, the setting
// stores what the entry is afterwards, the main window still gets the record, and
// the login item's text is returned.
Done set_launch_on_login(shell::App& app, db::AppDb& db, bool enabled);

// Completing onboarding is refused without the input permission, then without
// launch at login (nothing is written). The login item is synchronised before the
// setting is stored, so a failure there leaves the app not onboarded.
Done set_onboarding_complete(shell::App& app, db::AppDb& db, bool value,
                             const capture::ListenFunction& listen);

// Stores the pause, turns capture off (or on) at once, updates the tray and the
// main window; replies `paused`.
util::Result<bool, std::string> set_tracking_paused(shell::App& app, db::AppDb& db, bool paused,
                                                    const capture::ListenFunction& listen);

}  // namespace commands::lifecycle_settings
