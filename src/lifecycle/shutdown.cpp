#include "lifecycle/shutdown.h"

#include "capture/spawn.h"
#include "commands/export/export.h"
#include "db/app_db.h"
#include "sync/worker.h"
#include "util/log.h"

namespace lifecycle {

void orderly_shutdown(shell::App& app, brimcast::Runtime& runtime) {
  if (auto tick = app.state<capture::TickStop>()) {
    tick->request();
  }
  // Its request in flight is aborted, not waited for.
  if (auto sync = app.state<brimcast::sync::worker::Worker>()) {
    sync->stop();
  }
  runtime.stop();
  // No tick runs now: what the store refused so far gets one more try before it closes.
  if (auto tick = app.state<capture::TickStop>()) {
    tick->write_waiting_minutes();
  }
  if (auto db = app.state<db::AppDb>()) {
    db->close();
  }
  util::logger("brimcast").info("background work stopped, store closed");
}

void hurry_shutdown(shell::App& app) {
  if (auto exports = app.state<commands::exports::ExportCancel>()) {
    exports->trigger();
  }
}

}  // namespace lifecycle
