// The tray icon's three-state picture of capture — active, paused, or waiting for
// the input permission — and the tooltip that says it. Distinct from the lifecycle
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

enum class TrayVisualState { kActive = 0, kPaused = 1, kPermissionNeeded = 2 };

// "Brimcast — tracking active", "Brimcast — tracking paused",
// "Brimcast — accessibility permission needed" (an em dash between spaces).
std::string_view tooltip_text(TrayVisualState state);

// Paused when `tracking_paused` is exactly "true", else active when
// `accessibility_permission` is exactly "granted", else permission needed.
TrayVisualState visual_state_for(std::string_view tracking_paused,
                                 std::string_view accessibility_permission);

// The rule above over the stored settings (absent keys read their defaults);
// a database error as its text.
util::Result<TrayVisualState, std::string> tray_visual_state(db::AppDb& db);

}  // namespace tray
