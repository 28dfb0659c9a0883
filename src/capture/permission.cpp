#include "capture/permission.h"

#include "repos/settings.h"

namespace capture {

bool capture_wanted(db::AppDb& db) {
  using repos::settings::get_setting_or_default;
  const auto onboarding = get_setting_or_default(db, "onboarding_complete");
  if (!onboarding || *onboarding != "true") {
    return false;
  }
  const auto paused = get_setting_or_default(db, "tracking_paused");
  return !(paused && *paused == "true");
}

bool should_capture_listen(db::AppDb& db) {
  if (!capture_wanted(db)) {
    return false;
  }
  const auto permission = repos::settings::get_setting_or_default(db, "accessibility_permission");
  return permission && *permission == "granted";
}

}  // namespace capture
