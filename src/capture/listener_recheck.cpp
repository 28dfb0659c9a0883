#include "capture/listener_recheck.h"

#include "capture/permission.h"

namespace capture {

void recheck_missing_listener(db::AppDb& db, const CaptureHandle& handle) {
  if (!handle.watch || !handle.watch->missing || handle.listener_started->load()) {
    return;
  }
  if (capture_wanted(db)) {
    handle.watch->missing();
  }
}

}  // namespace capture
