// The scoring pipeline run after every stored feature minute: recompute the
// baselines when they are due, then score the minute.
//
// Runs on the blocking pool. It takes the AppDb lock itself and holds it for the
// whole run, so the recomputation and the scoring are atomic with respect to every
// other database user; the caller must not hold the lock (nor the event buffer's).
#pragma once

#include <cstdint>

#include "db/app_db.h"

namespace pipeline {

// "Now" is read from the AppDb's clock. A failed due-check ends the run with its
// error (nothing is scored); a failed recomputation is logged and scoring goes on
// with the old baselines; a scoring error is returned.
db::DbResult<void> run_after_feature_minute(db::AppDb& db, int64_t minute);
// The same on a connection whose lock the caller holds.
db::DbResult<void> run_after_feature_minute(db::Connection& conn, int64_t minute);

}  // namespace pipeline

namespace pipeline::composite {
// The run is also reachable from the scoring module's namespace.
using pipeline::run_after_feature_minute;
}  // namespace pipeline::composite
