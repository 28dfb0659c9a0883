// The capture tick: once a minute, check that the store is still at its path,
// re-check the permission, drain the last 60 s of events from the buffer, store
// that minute's features — after the minutes that wait because the store would
// not take them (tick_backlog.h) — and then, on the blocking pool, score the
// stored minutes and tell the UI the dashboard changed.
//
// run_capture_tick is one tick, callable directly (tests drive it with their own
// clock). It runs on the tick task's thread and never holds the buffer mutex and
// the AppDb lock together. score_waiting_minutes runs on the blocking pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/aggregate.h"
#include "capture/capture_handle.h"
#include "capture/tick_backlog.h"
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
  // The minutes the store has not taken yet, shared by every tick of the task.
  std::shared_ptr<MinuteBacklog> backlog = std::make_shared<MinuteBacklog>();
  // Told, after the store's flag, when saving pauses (true) or resumes; may be empty.
  std::function<void(bool)> on_saving_changed;
};

enum class TickOutcome {
  NotPermitted,  // the buffer was emptied; this tick's minute is not stored
  MinuteExists,  // the minute already had a row (or waits for one); the drained events were
                 // discarded
  Kept,          // the store did not take the minute: it waits in the backlog
  Stored,        // this tick's features row was written; scoring comes next
};

struct TickResult {
  TickOutcome outcome = TickOutcome::NotPermitted;
  int64_t minute = 0;  // start of the UTC minute the tick ran in
  std::size_t drained = 0;
  aggregate::MinuteFeatures features;
  // Every minute this tick wrote, oldest first: those that waited, then its own.
  std::vector<int64_t> stored;
};

// The start of the UTC minute of an instant.
constexpr int64_t minute_start(int64_t utc_seconds) {
  return utc_seconds / 60 * 60 - (utc_seconds % 60 < 0 ? 60 : 0);
}

// One tick up to and including the stored rows.
TickResult run_capture_tick(const TickContext& ctx);

// Scores one stored minute: the scoring pipeline under the store's lock, waiting
// kTickBusyWait for another program's lock.
using ScoreFunction = std::function<db::DbResult<void>(db::AppDb&, int64_t)>;
db::DbResult<void> score_minute(db::AppDb& db, int64_t minute);

// After a tick stored minutes: scores `minutes` (from MinuteBacklog::take_for_scoring)
// oldest first, then those stored meanwhile. A failure leaves that minute and the
// rest to the backlog, to be scored again after the next tick; an exception
// escaping the scoring is logged and the minute counts as done. Then the dashboard
// event, in every case; its result is ignored and an exception escaping it logged.
void score_waiting_minutes(const TickContext& ctx, std::vector<int64_t> minutes,
                           commands::dashboard::Emitter* emitter,
                           const ScoreFunction& score = score_minute);

// Tells the store and ctx.on_saving_changed when saving paused or resumed since
// the last call (MinuteBacklog::settle).
void publish_saving_state(const TickContext& ctx);

}  // namespace capture
