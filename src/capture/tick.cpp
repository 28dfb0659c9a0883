#include "capture/tick.h"

#include <exception>
#include <mutex>
#include <vector>

#include "capture/listener_recheck.h"
#include "capture/tick_checks.h"
#include "commands/dashboard/dashboard_state.h"
#include "pipeline/run.h"
#include "repos/features.h"
#include "util/log.h"

namespace capture {

namespace {
constexpr const char* kLogTarget = "brimcast_lib::capture";

// This tick's minute, drained and computed; stored or kept, or discarded when its
// minute already has a row.
TickOutcome finish_minute(const TickContext& ctx, TickResult& result) {
  const CaptureHandle& h = ctx.handle;
  uint64_t now_us = 0;
  {
    std::lock_guard<std::mutex> lock(h.buffer->mu);
    now_us = h.buffer->events.now_us();
  }
  const uint64_t window_start = now_us < kTickWindowUs ? 0 : now_us - kTickWindowUs;
  std::vector<CaptureEvent> drained;
  {
    std::lock_guard<std::mutex> lock(h.buffer->mu);
    drained = h.buffer->events.drain_window(window_start, now_us);
  }
  result.drained = drained.size();
  result.minute = minute_start(ctx.clock->now_utc());

  if (ctx.backlog->holds(result.minute)) {
    return TickOutcome::MinuteExists;
  }
  // A failed check goes on as if there were no row; the insert then reports a duplicate.
  auto exists = repos::features::minute_exists(*ctx.db, result.minute);
  if (exists && *exists) {
    return TickOutcome::MinuteExists;
  }
  result.features = aggregate::compute_features(drained);
  ctx.backlog->keep(FinishedMinute{result.minute, result.features});
  return TickOutcome::Kept;
}

}  // namespace

TickResult run_capture_tick(const TickContext& ctx) {
  TickResult result;
  const CaptureHandle& h = ctx.handle;
  follow_store_path(*ctx.db);
  recheck_missing_listener(*ctx.db, h);
  const bool permitted = capture_permitted_or(*ctx.db, h.allowed->load(std::memory_order_relaxed));
  h.allowed->store(permitted, std::memory_order_relaxed);
  if (permitted) {
    result.outcome = finish_minute(ctx, result);
  } else {
    std::lock_guard<std::mutex> lock(h.buffer->mu);
    h.buffer->events.clear();
    result.outcome = TickOutcome::NotPermitted;
  }
  // Minutes that waited go in whatever this tick found, and before its own.
  result.stored = write_waiting_minutes(*ctx.db, *ctx.backlog, ctx.device_id);
  if (result.outcome == TickOutcome::Kept && !result.stored.empty() &&
      result.stored.back() == result.minute) {
    result.outcome = TickOutcome::Stored;
  }
  publish_saving_state(ctx);
  return result;
}

db::DbResult<void> score_minute(db::AppDb& db, int64_t minute) {
  auto locked = db.lock();
  db::ScopedBusyTimeout wait(locked.conn(), kTickBusyWait);
  return pipeline::run_after_feature_minute(locked.conn(), minute);
}

void publish_saving_state(const TickContext& ctx) {
  if (auto changed = ctx.backlog->settle()) {
    ctx.db->set_saving_paused(*changed);
    if (ctx.on_saving_changed) {
      ctx.on_saving_changed(*changed);
    }
  }
}

void score_waiting_minutes(const TickContext& ctx, std::vector<int64_t> minutes,
                           commands::dashboard::Emitter* emitter, const ScoreFunction& score) {
  MinuteBacklog& backlog = *ctx.backlog;
  for (std::vector<int64_t> batch = std::move(minutes); !batch.empty();
       batch = backlog.next_for_scoring()) {
    std::size_t done = 0;
    for (; done < batch.size(); ++done) {
      // An exception escaping the scoring run must not take the pool down, nor
      // pass unnoticed: it is logged, and the minute is not tried again.
      try {
        auto run = score(*ctx.db, batch[done]);
        if (!run) {
          backlog.scoring_stopped({batch.begin() + static_cast<std::ptrdiff_t>(done), batch.end()},
                                  run.error());
          break;
        }
      } catch (const std::exception& e) {
        util::logger(kLogTarget).error("pipeline tick: unexpected exception: {}", e.what());
      } catch (...) {
        util::logger(kLogTarget).error("pipeline tick: unexpected exception of unknown type");
      }
    }
    if (done < batch.size()) {
      break;
    }
  }
  publish_saving_state(ctx);
  // On the blocking pool an escaping exception would end the process.
  if (emitter != nullptr) {
    try {
      (void)commands::dashboard::emit_dashboard_updated(*emitter, *ctx.db, ctx.device_id);
    } catch (const std::exception& e) {
      util::logger(kLogTarget).error("dashboard update: unexpected exception: {}", e.what());
    } catch (...) {
      util::logger(kLogTarget).error("dashboard update: unexpected exception of unknown type");
    }
  }
}

}  // namespace capture
