#include "lifecycle/shutdown.h"

#include "capture/spawn.h"
#include "db/app_db.h"
#include "util/log.h"

namespace lifecycle {

void orderly_shutdown(shell::App& app, brimcast::Runtime& runtime) {
  if (auto tick = app.state<capture::TickStop>()) {
    tick->request();
  }
  // The sync worker stops here, its request in flight aborted, once it runs as
  // managed state.
  runtime.stop();
  if (auto db = app.state<db::AppDb>()) {
    db->close();
  }
  util::logger("brimcast").info("background work stopped, store closed");
}

}  // namespace lifecycle
