// The dashboard's ties to the desktop shell: an Emitter that sends to every window
// of the shell, and the command and event in the shape start-up and the command
// table call them (with the shell's application handle).
//
// Thread-safe as the shell's emit is (any thread). The App must outlive the
// emitter: stop the runtime that holds it before the App goes away.
#pragma once

#include "commands/dashboard/dashboard_state.h"
#include "commands/dashboard/emitter.h"
#include "shell/app.h"

namespace commands::dashboard {

class ShellEmitter final : public Emitter {
 public:
  explicit ShellEmitter(shell::App& app) : app_(&app) {}
  util::Result<void, std::string> emit(std::string_view event,
                                       const nlohmann::ordered_json& payload) override;

 private:
  shell::App* app_;
};

// The command: the device id from the shell's configuration folder, then the build.
util::Result<DashboardState, std::string> get_dashboard_state(shell::App& app, db::AppDb& db);

util::Result<void, std::string> emit_dashboard_updated(shell::App& app, db::AppDb& db,
                                                       std::string_view device_id);

}  // namespace commands::dashboard
