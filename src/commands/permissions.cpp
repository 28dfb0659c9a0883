#include "commands/permissions.h"

#include <memory>
#include <utility>

#include "capture/app_capture.h"
#include "capture/listener_start.h"
#include "capture/permission.h"
#include "lifecycle/lifecycle_state.h"
#include "onboarding_log.h"
#include "repos/settings.h"
#include "shell/launcher.h"
#include "tray/tray_icon.h"

namespace commands::permissions {
namespace {

constexpr std::string_view kKey = "accessibility_permission";

const char* bool_text(bool b) {
  return b ? "true" : "false";
}

std::string joined(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty())
      out += ' ';
    out += a;
  }
  return out;
}

// The stored value follows the desktop's answer; once the user has been trusted or
// sent to the settings, losing trust reads "denied", else "never".
std::string map_permission(bool trusted, const std::string& previous) {
  if (trusted)
    return "granted";
  if (previous == "granted" || previous == "denied")
    return "denied";
  return "never";
}

// The capture flag follows the gate, and the tray's tooltip the new state, now
// that the setting may have changed.
util::Result<void, std::string> regate_and_update_tray(shell::App& app, db::AppDb& db) {
  capture::regate_capture(app, db);
  return tray::update_tray_state(app, db);
}

}  // namespace

Platform default_platform() {
  Platform p;
  p.is_trusted = trust_check();
  p.start_program = [](const std::vector<std::string>& argv) -> util::Result<void, std::string> {
    auto outcome = shell::start_program(argv);
    if (!outcome.started)
      return util::unexpected(outcome.start_error);
    return {};
  };
  p.listen = capture::default_listen_function();
  return p;
}

const std::vector<std::vector<std::string>>& settings_targets() {
  static const std::vector<std::vector<std::string>> targets = {
      {"gnome-control-center", "universal-access"},
      {"systemsettings", "kcm_access"},
      {"xfce4-accessibility-settings"},
  };
  return targets;
}

nlohmann::ordered_json to_json(const PermissionRefreshResult& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["accessibilityPermission"] = r.accessibility_permission;
  return out;
}

util::Result<std::string, std::string> refresh_permission_settings(shell::App& app, db::AppDb& db,
                                                                   const Platform& platform) {
  constexpr std::string_view step = "permissions.refresh";
  onboarding_log::info(step, "start");
  auto previous = repos::settings::get_setting_or_default(db, kKey);
  if (!previous)
    return util::unexpected(previous.error().to_string());
  const bool trusted = platform.is_trusted();
  std::string mapped = map_permission(trusted, *previous);
  onboarding_log::log_a11y_sync(step, trusted, *previous, mapped);
  if (auto stored = repos::settings::set_setting(db, kKey, mapped); !stored)
    return util::unexpected(stored.error().to_string());
  // Capture never runs on a permission the desktop took back, even when a later
  // step of the command fails.
  if (mapped != *previous)
    capture::regate_capture(app, db);
  auto handle = app.state<capture::CaptureHandle>();
  auto started = capture::ensure_listener_started_if_allowed(db, handle.get(), platform.listen);
  if (!started)
    return util::unexpected(started.error());
  if (*started)
    onboarding_log::info(step, "listener started");
  return mapped;
}

util::Result<PermissionRefreshResult, std::string> refresh_permissions(shell::App& app,
                                                                       db::AppDb& db,
                                                                       const Platform& platform) {
  constexpr std::string_view step = "permissions.refresh_cmd";
  onboarding_log::info(step, "invoke");
  auto mapped = refresh_permission_settings(app, db, platform);
  if (!mapped)
    return util::unexpected(mapped.error());
  if (auto emitted = lifecycle::emit_lifecycle_updated(app, db); !emitted)
    return util::unexpected(emitted.error());
  if (auto updated = regate_and_update_tray(app, db); !updated)
    return util::unexpected(updated.error());
  onboarding_log::info(step, "done a11y=" + *mapped);
  return PermissionRefreshResult{*mapped};
}

util::Result<bool, std::string> check_accessibility_permission(shell::App& app, db::AppDb& db,
                                                               const Platform& platform) {
  constexpr std::string_view step = "permissions.check_a11y";
  onboarding_log::info(step, "invoke");
  if (auto refreshed = refresh_permission_settings(app, db, platform); !refreshed)
    return util::unexpected(refreshed.error());
  const bool trusted = platform.is_trusted();
  onboarding_log::info(step, std::string("os_granted=") + bool_text(trusted));
  return trusted;
}

util::Result<std::string, std::string> request_accessibility_permission(shell::App& app,
                                                                        db::AppDb& db,
                                                                        const Platform& platform) {
  constexpr std::string_view step = "permissions.request_a11y";
  onboarding_log::info(step, "invoke");
  auto mapped = refresh_permission_settings(app, db, platform);
  if (!mapped)
    return util::unexpected(mapped.error());
  if (*mapped == "granted") {
    onboarding_log::info(step, "already granted after refresh");
    if (auto emitted = lifecycle::emit_lifecycle_updated(app, db); !emitted)
      return util::unexpected(emitted.error());
    if (auto updated = regate_and_update_tray(app, db); !updated)
      return util::unexpected(updated.error());
    return std::string("granted");
  }

  onboarding_log::info(step, "prompting (db_previous=" + *mapped + ")");
  const bool trusted = platform.is_trusted();
  const std::string status = trusted ? "granted" : "denied";
  onboarding_log::log_a11y_sync(step, trusted, *mapped, status);
  if (auto stored = repos::settings::set_setting(db, kKey, status); !stored)
    return util::unexpected(stored.error().to_string());
  if (status != *mapped)
    capture::regate_capture(app, db);
  if (!trusted) {
    onboarding_log::warn(step, "opening System Settings \u2192 Accessibility");
    if (auto opened = open_accessibility_settings(platform); !opened)
      onboarding_log::error(step, "open_accessibility_settings failed: " + opened.error());
  }
  if (auto emitted = lifecycle::emit_lifecycle_updated(app, db); !emitted)
    return util::unexpected(emitted.error());
  if (auto updated = regate_and_update_tray(app, db); !updated)
    return util::unexpected(updated.error());
  onboarding_log::info(step, "done status=" + status);
  return status;
}

util::Result<void, std::string> open_accessibility_settings(const Platform& platform) {
  constexpr std::string_view step = "permissions.open_a11y_settings";
  onboarding_log::info(step, "invoke");
  for (const auto& target : settings_targets()) {
    onboarding_log::info(step, "trying url=" + joined(target));
    if (auto started = platform.start_program(target); started) {
      onboarding_log::info(step, "opened");
      return {};
    }
  }
  onboarding_log::error(step, "all URLs failed");
  return util::unexpected(std::string(kOpenSettingsFailed));
}

}  // namespace commands::permissions
