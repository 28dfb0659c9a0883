#include "lifecycle/payloads.h"

namespace lifecycle {

std::string_view to_text(StartupMode mode) {
  return mode == StartupMode::kSilent ? "silent" : "onboarding";
}

std::string_view to_text(WindowSurface surface) {
  switch (surface) {
    case WindowSurface::kDashboard:
      return "dashboard";
    case WindowSurface::kSettings:
      return "settings";
    case WindowSurface::kUnknown:
      break;
  }
  return "unknown";
}

std::string_view to_text(TrayState state) {
  switch (state) {
    case TrayState::kPaused:
      return "paused";
    case TrayState::kStorage:
      return "storage";
    case TrayState::kPermission:
      return "permission";
    case TrayState::kSync:
      return "sync";
    case TrayState::kActive:
      break;
  }
  return "active";
}

nlohmann::ordered_json to_json(const LifecycleUpdatedPayload& p) {
  nlohmann::ordered_json j;
  j["onboardingComplete"] = p.onboarding_complete;
  j["launchOnLogin"] = p.launch_on_login;
  j["trackingPaused"] = p.tracking_paused;
  j["accessibilityPermission"] = p.accessibility_permission;
  j["syncStatus"] = p.sync_status;
  j["trayState"] = to_text(p.tray_state);
  return j;
}

nlohmann::ordered_json startup_mode_json(StartupMode mode) {
  return nlohmann::ordered_json{{"mode", to_text(mode)}};
}

nlohmann::ordered_json main_window_shown_json(WindowSurface surface) {
  return nlohmann::ordered_json{{"surface", to_text(surface)}};
}

nlohmann::ordered_json navigate_json(std::string_view route) {
  return nlohmann::ordered_json{{"route", route}};
}

bool setting_is_true(std::string_view stored) {
  return stored == "true";
}

TrayState tray_state_for(bool tracking_paused, std::string_view accessibility_permission,
                         std::string_view sync_status, bool saving_paused) {
  if (tracking_paused)
    return TrayState::kPaused;
  if (saving_paused)
    return TrayState::kStorage;
  if (accessibility_permission != "granted")
    return TrayState::kPermission;
  if (sync_status == "failing")
    return TrayState::kSync;
  return TrayState::kActive;
}

WindowSurface surface_for_route(const std::optional<std::string>& route) {
  if (route && *route == "settings")
    return WindowSurface::kSettings;
  if (route && *route == "dashboard")
    return WindowSurface::kDashboard;
  return WindowSurface::kUnknown;
}

}  // namespace lifecycle
