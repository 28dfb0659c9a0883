#include "lifecycle/lifecycle_state.h"

#include "onboarding_log.h"
#include "repos/settings.h"
#include "repos/sync.h"

namespace lifecycle {
namespace {

util::Result<std::string, std::string> read_setting(db::AppDb& db, std::string_view key) {
  auto v = repos::settings::get_setting_or_default(db, key);
  if (!v)
    return util::unexpected(v.error().to_string());
  return std::move(*v);
}

}  // namespace

util::Result<LifecycleUpdatedPayload, std::string> build_lifecycle_payload(db::AppDb& db) {
  LifecycleUpdatedPayload p;
  auto onboarding = read_setting(db, "onboarding_complete");
  if (!onboarding)
    return util::unexpected(onboarding.error());
  auto login = read_setting(db, "launch_on_login");
  if (!login)
    return util::unexpected(login.error());
  auto paused = read_setting(db, "tracking_paused");
  if (!paused)
    return util::unexpected(paused.error());
  auto a11y = read_setting(db, "accessibility_permission");
  if (!a11y)
    return util::unexpected(a11y.error());
  p.onboarding_complete = setting_is_true(*onboarding);
  p.launch_on_login = setting_is_true(*login);
  p.tracking_paused = setting_is_true(*paused);
  p.accessibility_permission = *a11y;

  {
    auto conn = db.lock();
    auto sync = repos::sync::get_sync_state(conn.conn());
    if (!sync)
      return util::unexpected(sync.error().to_string());
    p.sync_status = sync->status;
  }

  // The tray rule reads its two settings again, so a write that raced the reads
  // above still shows in the tray state.
  auto paused_now = read_setting(db, "tracking_paused");
  if (!paused_now)
    return util::unexpected(paused_now.error());
  auto a11y_now = read_setting(db, "accessibility_permission");
  if (!a11y_now)
    return util::unexpected(a11y_now.error());
  p.tray_state =
      tray_state_for(setting_is_true(*paused_now), *a11y_now, p.sync_status, db.saving_paused());

  onboarding_log::log_lifecycle_payload("lifecycle.build_payload", p.onboarding_complete,
                                        p.accessibility_permission, to_text(p.tray_state));
  return p;
}

util::Result<void, std::string> emit_lifecycle_updated(shell::App& app, db::AppDb& db) {
  onboarding_log::info("lifecycle.emit", "app://lifecycle-updated");
  auto payload = build_lifecycle_payload(db);
  if (!payload)
    return util::unexpected(payload.error());
  // Every window gets it: the tray popover's Today chip follows pause and access too.
  auto s = app.emit(std::string(kLifecycleUpdatedEvent), to_json(*payload));
  if (!s) {
    onboarding_log::error("lifecycle.emit", "emit failed: " + s.message());
    return util::unexpected(s.message());
  }
  return {};
}

}  // namespace lifecycle
