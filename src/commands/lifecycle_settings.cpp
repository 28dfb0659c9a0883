#include "commands/lifecycle_settings.h"

#include "capture/app_capture.h"
#include "capture/listener_start.h"
#include "lifecycle/lifecycle_state.h"
#include "onboarding_log.h"
#include "repos/settings.h"
#include "tray/tray_icon.h"
#include "util/log.h"

namespace commands::lifecycle_settings {
namespace {

constexpr std::string_view kLaunchOnLogin = "launch_on_login";

const char* bool_text(bool b) {
  return b ? "true" : "false";
}

Done store(db::AppDb& db, std::string_view key, bool value) {
  if (auto s = repos::settings::set_setting(db, key, bool_text(value)); !s)
    return util::unexpected(s.error().to_string());
  return {};
}

Done switch_login_item(const shell::Autostart& item, bool on) {
  shell::Status s = on ? item.enable() : item.disable();
  if (!s)
    return util::unexpected(s.message());
  return {};
}

// After a failed switch the setting follows the entry as it really is; when even
// that cannot be read, the opposite of the request (the switch did not happen).
bool login_item_state_after_failure(const shell::Autostart& item, bool requested) {
  auto enabled = item.is_enabled();
  return enabled ? *enabled : !requested;
}

// Capture follows the gate; the listener starts when capture became permitted.
util::Result<bool, std::string> regate_and_start(shell::App& app, db::AppDb& db,
                                                 const capture::ListenFunction& listen) {
  capture::regate_capture(app, db);
  auto handle = app.state<capture::CaptureHandle>();
  return capture::ensure_listener_started_if_allowed(db, handle.get(), listen);
}

}  // namespace

util::Result<bool, std::string> should_enable_launch_on_login(db::AppDb& db) {
  auto v = repos::settings::get_setting_or_default(db, kLaunchOnLogin);
  if (!v)
    return util::unexpected(v.error().to_string());
  return *v == "true";
}

Done sync_launch_on_login(shell::App& app, db::AppDb& db) {
  auto on = should_enable_launch_on_login(db);
  if (!on)
    return util::unexpected(on.error());
  return switch_login_item(app.autostart(), *on);
}

Done sync_launch_on_login_at_start(shell::App& app, db::AppDb& db) {
  auto on = should_enable_launch_on_login(db);
  if (!on)
    return util::unexpected(on.error());
  const shell::Autostart item = app.autostart();
  auto switched = switch_login_item(item, *on);
  if (switched)
    return {};
  util::logger("brimcast_lib::commands::lifecycle")
      .warn("launch at login could not be brought in line: {}", switched.error());
  return store(db, kLaunchOnLogin, login_item_state_after_failure(item, *on));
}

Done set_launch_on_login(shell::App& app, db::AppDb& db, bool enabled) {
  if (auto stored = store(db, kLaunchOnLogin, enabled); !stored)
    return stored;
  const shell::Autostart item = app.autostart();
  auto switched = switch_login_item(item, enabled);
  if (switched)
    return lifecycle::emit_lifecycle_updated(app, db);
  (void)store(db, kLaunchOnLogin, login_item_state_after_failure(item, enabled));
  (void)lifecycle::emit_lifecycle_updated(app, db);
  return switched;
}

Done set_onboarding_complete(shell::App& app, db::AppDb& db, bool value,
                             const capture::ListenFunction& listen) {
  constexpr std::string_view step = "lifecycle.set_onboarding_complete";
  onboarding_log::info(step, std::string("value=") + bool_text(value));
  if (value) {
    auto access = repos::settings::get_setting_or_default(db, "accessibility_permission");
    if (!access)
      return util::unexpected(access.error().to_string());
    if (*access != "granted")
      return util::unexpected(std::string(kNeedsAccessibility));
    auto login = should_enable_launch_on_login(db);
    if (!login)
      return util::unexpected(login.error());
    if (!*login)
      return util::unexpected(std::string(kNeedsLaunchOnLogin));
  }
  if (auto synced = sync_launch_on_login(app, db); !synced)
    return synced;
  if (auto stored = store(db, "onboarding_complete", value); !stored)
    return stored;
  auto started = regate_and_start(app, db, listen);
  if (!started)
    return util::unexpected(started.error());
  if (*started)
    onboarding_log::info(step, "listener started");
  if (auto emitted = lifecycle::emit_lifecycle_updated(app, db); !emitted)
    return emitted;
  onboarding_log::info(step, "done");
  return {};
}

util::Result<bool, std::string> set_tracking_paused(shell::App& app, db::AppDb& db, bool paused,
                                                    const capture::ListenFunction& listen) {
  if (auto stored = store(db, "tracking_paused", paused); !stored)
    return util::unexpected(stored.error());
  // Capture stops before anything else can fail: a tray that cannot be updated
  // must not leave capture running after a pause.
  auto started = regate_and_start(app, db, listen);
  if (!started)
    return util::unexpected(started.error());
  if (*started) {
    util::logger("brimcast_lib::commands::tracking").info("tracking.set_paused: listener started");
  }
  if (auto updated = tray::update_tray_state(app, db); !updated)
    return util::unexpected(updated.error());
  if (auto emitted = lifecycle::emit_lifecycle_updated(app, db); !emitted)
    return util::unexpected(emitted.error());
  return paused;
}

}  // namespace commands::lifecycle_settings
