// The tick's look after the listener: while none runs though capture is wanted
// (onboarding complete, tracking not paused), each tick asks the watch to check
// input access once more, so capture resumes on its own when the display is back.
//
// Called on the tick's thread; reads the settings (locking the AppDb per read), so
// never while holding the event buffer's mutex.
#pragma once

#include "capture/capture_handle.h"
#include "db/app_db.h"

namespace capture {

void recheck_missing_listener(db::AppDb& db, const CaptureHandle& handle);

}  // namespace capture
