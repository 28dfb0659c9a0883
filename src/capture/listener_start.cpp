#include "capture/listener_start.h"

#include <utility>

#include "capture/permission.h"

namespace capture {

util::Result<bool, std::string> ensure_listener_started_if_allowed(db::AppDb& db,
                                                                   const CaptureHandle* managed,
                                                                   ListenFunction listen) {
  if (!should_capture_listen(db)) {
    return false;
  }
  if (managed == nullptr) {
    return util::unexpected(std::string("capture handle not initialized"));
  }
  return managed->ensure_listener_started(std::move(listen));
}

}  // namespace capture
