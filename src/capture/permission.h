// Whether capture is permitted now: onboarding complete, tracking not paused, and
// the input permission granted — read from the settings store.
//
// Thread-safe: each settings read locks the AppDb for its own statement. Never call
// it while holding the event buffer's mutex.
#pragma once

#include "db/app_db.h"

namespace capture {

// "onboarding_complete" must be exactly "true" (a failed read refuses);
// "tracking_paused" exactly "true" refuses (a failed read counts as not paused);
// then permitted exactly when "accessibility_permission" is "granted" (a failed
// read refuses).
bool should_capture_listen(db::AppDb& db);

// The first two of those rules alone: capture is wanted (onboarding complete,
// tracking not paused), whatever the input permission says.
bool capture_wanted(db::AppDb& db);

}  // namespace capture
