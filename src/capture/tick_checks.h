// What the capture tick checks before it drains a minute: that the store is still
// the file at its path (written back there when it is not), and whether capture is
// permitted, where a settings read that fails (another program holding the store)
// keeps the last known answer: it never turns into "capture not permitted" and an
// emptied buffer.
//
// Called from the tick task; each takes the AppDb lock itself, never with the
// event buffer's lock held.
#pragma once

#include "db/app_db.h"

namespace capture {

// AppDb::follow_path, with what it found logged: the path gone and the store
// written back, or another file kept aside under its new name.
void follow_store_path(db::AppDb& db);

// The rule of should_capture_listen — onboarding complete, tracking not paused,
// the input permission granted — over the stored settings; `last_known` when a
// read fails.
bool capture_permitted_or(db::AppDb& db, bool last_known);

}  // namespace capture
