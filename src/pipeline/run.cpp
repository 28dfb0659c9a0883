#include "pipeline/run.h"

#include "pipeline/baseline.h"
#include "pipeline/composite.h"
#include "util/log.h"

namespace pipeline {

db::DbResult<void> run_after_feature_minute(db::AppDb& db, int64_t minute) {
  auto locked = db.lock();
  return run_after_feature_minute(locked.conn(), minute);
}

db::DbResult<void> run_after_feature_minute(db::Connection& conn, int64_t minute) {
  const int64_t now = conn.clock().now_utc();

  auto due = baseline::should_recompute_baseline(conn, now);
  if (!due) {
    return util::unexpected(std::move(due).error());
  }
  if (*due) {
    if (auto r = baseline::recompute_baseline(conn, now); !r) {
      util::logger("brimcast_lib::pipeline").warn("baseline recompute: {}", r.error().to_string());
    }
  }
  auto scored = composite::process_active_minute(conn, minute);
  if (!scored) {
    return util::unexpected(std::move(scored).error());
  }
  return {};
}

}  // namespace pipeline
