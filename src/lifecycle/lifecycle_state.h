// lifecycle state: builds the lifecycle record (onboarding, login item, pause,
// accessibility, sync status and the tray state derived from them and from
// whether saving is paused) fresh from the store, and sends it to the main window after a command
// changed one of them.
//
// Any thread; each settings read locks the database by itself, the sync-state read
// holds the lock only for its one query.
#pragma once

#include <string>

#include "db/app_db.h"
#include "lifecycle/payloads.h"
#include "shell/app.h"
#include "util/result.h"

namespace lifecycle {

util::Result<LifecycleUpdatedPayload, std::string> build_lifecycle_payload(db::AppDb& db);

// Builds the record and emits "app://lifecycle-updated" to every window.
util::Result<void, std::string> emit_lifecycle_updated(shell::App& app, db::AppDb& db);

}  // namespace lifecycle
