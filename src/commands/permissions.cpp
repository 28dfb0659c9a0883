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
#include "util/log.h"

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

// After a change of the stored value: the windows get the lifecycle record, the
// capture flag follows the gate and the tray the state.
util::Result<void, std::string> tell_windows_and_tray(shell::App& app, db::AppDb& db) {
  if (auto emitted = lifecycle::emit_lifecycle_updated(app, db); !emitted)
    return util::unexpected(emitted.error());
  return regate_and_update_tray(app, db);
}

struct StoredAnswer {
  std::string previous;
  std::string mapped;
};

// Maps the desktop's answer onto the stored value and stores it (every time).
// Capture never runs on a permission the desktop took back, even when a later step
// fails: the capture flag follows at once when the value changed.
util::Result<StoredAnswer, std::string> store_desktop_answer(shell::App& app, db::AppDb& db,
                                                             bool trusted) {
  auto previous = repos::settings::get_setting_or_default(db, kKey);
  if (!previous)
    return util::unexpected(previous.error().to_string());
  StoredAnswer answer{*previous, map_permission(trusted, *previous)};
  if (auto stored = repos::settings::set_setting(db, kKey, answer.mapped); !stored)
    return util::unexpected(stored.error().to_string());
  if (answer.mapped != answer.previous)
    capture::regate_capture(app, db);
  return answer;
}

// Starts the listener when capture is now permitted; `started_line` is logged when
// this call started it.
util::Result<void, std::string> start_listener_if_allowed(shell::App& app, db::AppDb& db,
                                                          const Platform& platform,
                                                          std::string_view step,
                                                          std::string_view started_line) {
  auto handle = app.state<capture::CaptureHandle>();
  auto started = capture::ensure_listener_started_if_allowed(db, handle.get(), platform.listen);
  if (!started)
    return util::unexpected(started.error());
  if (*started)
    onboarding_log::info(step, started_line);
  return {};
}

}  // namespace

std::shared_ptr<Platform> platform_for(shell::App& app) {
  if (auto managed = app.state<Platform>())
    return managed;
  auto platform = std::make_shared<Platform>(default_platform());
  // One platform for the whole app, so its one-time notices stay one-time.
  if (!app.manage<Platform>(platform))
    return app.state<Platform>();
  return platform;
}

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
  const bool trusted = platform.is_trusted();
  auto answer = store_desktop_answer(app, db, trusted);
  if (!answer)
    return util::unexpected(answer.error());
  onboarding_log::log_a11y_sync(step, trusted, answer->previous, answer->mapped);
  if (auto started = start_listener_if_allowed(app, db, platform, step, "listener started");
      !started)
    return util::unexpected(started.error());
  return answer->mapped;
}

util::Result<PermissionRefreshResult, std::string> refresh_permissions(shell::App& app,
                                                                       db::AppDb& db,
                                                                       const Platform& platform) {
  constexpr std::string_view step = "permissions.refresh_cmd";
  onboarding_log::info(step, "invoke");
  auto mapped = refresh_permission_settings(app, db, platform);
  if (!mapped)
    return util::unexpected(mapped.error());
  if (auto told = tell_windows_and_tray(app, db); !told)
    return util::unexpected(told.error());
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
    if (auto told = tell_windows_and_tray(app, db); !told)
      return util::unexpected(told.error());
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
  if (auto told = tell_windows_and_tray(app, db); !told)
    return util::unexpected(told.error());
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

util::Result<void, std::string> recheck_after_listener_end(shell::App& app, db::AppDb& db,
                                                           const Platform& platform) {
  const bool trusted = platform.is_trusted();
  auto answer = store_desktop_answer(app, db, trusted);
  if (!answer)
    return util::unexpected(answer.error());
  onboarding_log::log_a11y_sync(kWatchStep, trusted, answer->previous, answer->mapped);
  return tell_windows_and_tray(app, db);
}

util::Result<void, std::string> resume_capture(shell::App& app, db::AppDb& db,
                                               const Platform& platform) {
  if (auto answer = store_desktop_answer(app, db, true); !answer)
    return util::unexpected(answer.error());
  if (auto started = start_listener_if_allowed(app, db, platform, kWatchStep,
                                               "the display offers RECORD: listener started");
      !started)
    return util::unexpected(started.error());
  return tell_windows_and_tray(app, db);
}

capture::ListenerWatch listener_watch(shell::App& app, std::shared_ptr<db::AppDb> db) {
  shell::App* a = &app;
  auto failed = [](const std::string& what) {
    util::logger("brimcast_lib::commands::permissions").warn("{}: {}", kWatchStep, what);
  };
  capture::ListenerWatch watch;
  watch.ended = [a, db, failed](const std::string&) {
    a->post_to_main([a, db, failed] {
      if (auto done = recheck_after_listener_end(*a, *db, *platform_for(*a)); !done)
        failed(done.error());
    });
  };
  watch.missing = [a, db, failed] {
    auto platform = platform_for(*a);
    if (!platform->is_trusted())
      return;
    a->post_to_main([a, db, failed, platform] {
      if (auto done = resume_capture(*a, *db, *platform); !done)
        failed(done.error());
    });
  };
  return watch;
}

}  // namespace commands::permissions
