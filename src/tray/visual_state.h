// The tray icon's picture of capture — active, paused, unable to save, or waiting
// for the input permission — and the tooltip that says it. Distinct from the lifecycle
// record's tray state, which also knows a failing sync: a failing sync does not
// change the tooltip.
//
// Pure functions, plus one that reads the two settings (each read locks the AppDb
// by itself); any thread.
#pragma once

#include <string>
#include <string_view>

#include "db/app_db.h"
#include "util/result.h"

namespace tray {

enum class TrayVisualState { kActive = 0, kPaused = 1, kPermissionNeeded = 2, kStorage = 3 };

// "Brimcast — tracking active", "Brimcast — tracking paused",
// "Brimcast — accessibility permission needed", "Brimcast — cannot save data"
// (an em dash between spaces).
std::string_view tooltip_text(TrayVisualState state);

// Paused when `tracking_paused` is exactly "true", else storage while saving is
// paused, else active when `accessibility_permission` is exactly "granted", else
// permission needed.
TrayVisualState visual_state_for(std::string_view tracking_paused,
                                 std::string_view accessibility_permission,
                                 bool saving_paused = false);

// The rule above over the stored settings (absent keys read their defaults) and
// the store's saving state; a database error as its text.
util::Result<TrayVisualState, std::string> tray_visual_state(db::AppDb& db);

}  // namespace tray
