#include "capture/app_capture.h"

#include <utility>

#include "capture/listener_start.h"
#include "capture/permission.h"
#include "capture/spawn.h"
#include "capture/tick_period.h"
#include "commands/dashboard/shell_emitter.h"
#include "commands/permissions.h"
#include "lifecycle/lifecycle_state.h"
#include "tray/tray_icon.h"

namespace capture {

CaptureHandle spawn(shell::App& app, asio::io_context& tasks, asio::thread_pool& blocking,
                    std::shared_ptr<db::AppDb> db, std::string device_id) {
  SpawnOptions opts;
  opts.tasks = &tasks;
  opts.blocking = &blocking;
  // A listener that ends is seen: access is checked again, and each tick while
  // none runs tries the display once more.
  opts.watch = commands::permissions::listener_watch(app, db);
  opts.db = std::move(db);
  opts.device_id = std::move(device_id);
  opts.period = tick_period();
  if (auto clock = test_tick_clock()) {
    opts.clock = clock.get();
    opts.owned_clock = std::move(clock);
  }
  opts.emitter = std::make_shared<commands::dashboard::ShellEmitter>(app);
  // The header pill and the tray say when saving pauses and resumes.
  opts.on_saving_changed = [&app, db = opts.db](bool) {
    app.post_to_main([&app, db] {
      (void)tray::update_tray_state(app, *db);
      (void)lifecycle::emit_lifecycle_updated(app, *db);
    });
  };
  opts.manage = [&app](const CaptureHandle& h) {
    (void)app.manage<CaptureHandle>(std::make_shared<CaptureHandle>(h));
  };
  // One writer per store: the lock beside it follows it as the store follows its path.
  opts.keep_instance_lock = [&app] { (void)app.keep_instance_lock(); };
  // Managed so the shutdown before a restart can end the tick.
  opts.stop = std::make_shared<TickStop>();
  (void)app.manage<TickStop>(opts.stop);
  return spawn(std::move(opts));
}

util::Result<bool, std::string> ensure_listener_started_if_allowed(shell::App& app, db::AppDb& db) {
  std::shared_ptr<CaptureHandle> managed = app.state<CaptureHandle>();
  return ensure_listener_started_if_allowed(db, managed.get());
}

void regate_capture(shell::App& app, db::AppDb& db) {
  if (auto handle = app.state<CaptureHandle>(); handle && handle->allowed)
    handle->allowed->store(should_capture_listen(db));
}

}  // namespace capture
