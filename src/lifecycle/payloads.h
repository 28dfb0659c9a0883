// The payloads of the desktop shell's "app://" events and the lifecycle record the
// UI routes by: plain records, their JSON forms (keys in the order the UI reads
// them) and the pure rules that pick the tray state and the window surface.
//
// Plain values and pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lifecycle {

inline constexpr std::string_view kStartupModeEvent = "app://startup-mode";
inline constexpr std::string_view kLifecycleUpdatedEvent = "app://lifecycle-updated";
inline constexpr std::string_view kMainWindowShownEvent = "app://main-window-shown";
inline constexpr std::string_view kMainWindowHiddenEvent = "app://main-window-hidden";
inline constexpr std::string_view kNavigateEvent = "app://navigate";
inline constexpr std::string_view kMainWindowLabel = "main";

enum class StartupMode { kOnboarding, kSilent };
enum class WindowSurface { kDashboard, kSettings, kUnknown };
enum class TrayState { kPaused, kStorage, kPermission, kSync, kActive };

std::string_view to_text(StartupMode mode);
std::string_view to_text(WindowSurface surface);
std::string_view to_text(TrayState state);

struct LifecycleUpdatedPayload {
  bool onboarding_complete = false;
  bool launch_on_login = false;
  bool tracking_paused = false;
  std::string accessibility_permission;
  std::string sync_status;
  TrayState tray_state = TrayState::kActive;
};

nlohmann::ordered_json to_json(const LifecycleUpdatedPayload& p);
nlohmann::ordered_json startup_mode_json(StartupMode mode);
nlohmann::ordered_json main_window_shown_json(WindowSurface surface);
nlohmann::ordered_json navigate_json(std::string_view route);

// A stored boolean setting is true only when its text is exactly "true".
bool setting_is_true(std::string_view stored);

// The first rule that matches: paused, then saving paused (minutes wait in memory
// because the store would not take them), then accessibility not exactly
// "granted", then sync status exactly "failing", else active.
TrayState tray_state_for(bool tracking_paused, std::string_view accessibility_permission,
                         std::string_view sync_status, bool saving_paused = false);

// "settings" and "dashboard" name their surfaces; anything else, or no route, is
// unknown.
WindowSurface surface_for_route(const std::optional<std::string>& route);

}  // namespace lifecycle
