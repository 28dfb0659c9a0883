#include "tray/visual_state.h"

#include "repos/settings.h"

namespace tray {

std::string_view tooltip_text(TrayVisualState state) {
  switch (state) {
    case TrayVisualState::kActive:
      return "Brimcast \u2014 tracking active";
    case TrayVisualState::kPaused:
      return "Brimcast \u2014 tracking paused";
    case TrayVisualState::kPermissionNeeded:
      return "Brimcast \u2014 accessibility permission needed";
    case TrayVisualState::kStorage:
      return "Brimcast \u2014 cannot save data";
  }
  return "Brimcast";
}

TrayVisualState visual_state_for(std::string_view tracking_paused,
                                 std::string_view accessibility_permission, bool saving_paused) {
  if (tracking_paused == "true")
    return TrayVisualState::kPaused;
  if (saving_paused)
    return TrayVisualState::kStorage;
  if (accessibility_permission == "granted")
    return TrayVisualState::kActive;
  return TrayVisualState::kPermissionNeeded;
}

util::Result<TrayVisualState, std::string> tray_visual_state(db::AppDb& db) {
  auto paused = repos::settings::get_setting_or_default(db, "tracking_paused");
  if (!paused)
    return util::unexpected(paused.error().to_string());
  auto access = repos::settings::get_setting_or_default(db, "accessibility_permission");
  if (!access)
    return util::unexpected(access.error().to_string());
  return visual_state_for(*paused, *access, db.saving_paused());
}

}  // namespace tray
