// Capture wired to the desktop shell: spawn with the shell's application handle
// (the handle and the tick's TickStop become managed state, the dashboard event
// goes to every window, and the permission flow's ListenerWatch looks after a
// listener that ends), and
// the listener start that the permission commands call, finding the managed handle.
//
// Thread-safe: as capture::spawn and ensure_listener_started_if_allowed. The App
// and the runtime must outlive the tick task (stop the io_context first).
#pragma once

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <memory>
#include <string>

#include "capture/capture_handle.h"
#include "db/app_db.h"
#include "shell/app.h"
#include "util/result.h"

namespace capture {

CaptureHandle spawn(shell::App& app, asio::io_context& tasks, asio::thread_pool& blocking,
                    std::shared_ptr<db::AppDb> db, std::string device_id);

util::Result<bool, std::string> ensure_listener_started_if_allowed(shell::App& app, db::AppDb& db);

// After a change of a capture setting: the managed handle's `allowed` flag follows
// should_capture_listen now. Nothing when no handle is managed.
void regate_capture(shell::App& app, db::AppDb& db);

}  // namespace capture
