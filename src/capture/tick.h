// The capture tick: once a minute, re-check the permission, drain the last 60 s of
// events from the buffer, store that minute's features, and then — on the blocking
// pool — score the minute and tell the UI the dashboard changed.
//
// run_capture_tick is one tick, callable directly (tests drive it with their own
// clock). It runs on the tick task's thread and never holds the buffer mutex and
// the AppDb lock together. score_and_notify runs on the blocking pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/aggregate.h"
#include "capture/capture_handle.h"
#include "commands/dashboard/emitter.h"
#include "db/app_db.h"
#include "util/clock.h"

namespace capture {

inline constexpr uint64_t kTickWindowUs = 60'000'000;

struct TickContext {
  std::shared_ptr<db::AppDb> db;
  CaptureHandle handle;
  std::string device_id;
  const util::Clock* clock = &util::system_clock();  // the UTC minute key
};

enum class TickOutcome {
  NotPermitted,  // the buffer was emptied; nothing stored
  MinuteExists,  // the minute already had a row; the drained events were discarded
  InsertFailed,  // logged; nothing more for this tick
  Stored,        // a features row was written; scoring comes next
};

struct TickResult {
  TickOutcome outcome = TickOutcome::NotPermitted;
  int64_t minute = 0;  // start of the UTC minute the tick ran in
  std::size_t drained = 0;
  aggregate::MinuteFeatures features;
};

// The start of the UTC minute of an instant.
constexpr int64_t minute_start(int64_t utc_seconds) {
  return utc_seconds / 60 * 60 - (utc_seconds % 60 < 0 ? 60 : 0);
}

// One tick up to and including the stored row.
TickResult run_capture_tick(const TickContext& ctx);

// After a stored minute: the scoring pipeline (a failure, or an exception escaping
// it, is logged), then the dashboard event in every case; its result is ignored and
// an exception escaping it is logged.
void score_and_notify(db::AppDb& db, int64_t minute, const std::string& device_id,
                      commands::dashboard::Emitter* emitter);

// The same with the scoring step given (tests make it fail or throw).
using ScoreFunction = std::function<db::DbResult<void>(db::AppDb&, int64_t)>;
void score_and_notify(db::AppDb& db, int64_t minute, const std::string& device_id,
                      commands::dashboard::Emitter* emitter, const ScoreFunction& score);

}  // namespace capture
