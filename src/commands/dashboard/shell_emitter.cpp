#include "commands/dashboard/shell_emitter.h"

#include <string>

namespace commands::dashboard {

util::Result<void, std::string> ShellEmitter::emit(std::string_view event,
                                                   const nlohmann::ordered_json& payload) {
  const nlohmann::json plain = payload;
  shell::Status status = app_->emit(std::string(event), plain);
  if (!status) {
    return util::unexpected(status.message());
  }
  return {};
}

util::Result<DashboardState, std::string> get_dashboard_state(shell::App& app, db::AppDb& db) {
  auto dir = app.app_config_dir();
  if (!dir) {
    return util::unexpected(dir.error());
  }
  return get_dashboard_state(db, *dir);
}

util::Result<void, std::string> emit_dashboard_updated(shell::App& app, db::AppDb& db,
                                                       std::string_view device_id) {
  ShellEmitter emitter(app);
  return emit_dashboard_updated(emitter, db, device_id);
}

}  // namespace commands::dashboard
