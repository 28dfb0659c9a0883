#include "capture/tick.h"

#include <exception>
#include <mutex>
#include <vector>

#include "capture/listener_recheck.h"
#include "capture/permission.h"
#include "commands/dashboard/dashboard_state.h"
#include "pipeline/run.h"
#include "repos/features.h"
#include "util/log.h"

namespace capture {

namespace {
constexpr const char* kLogTarget = "brimcast_lib::capture";
}

TickResult run_capture_tick(const TickContext& ctx) {
  TickResult result;
  const CaptureHandle& h = ctx.handle;
  recheck_missing_listener(*ctx.db, h);
  const bool permitted = should_capture_listen(*ctx.db);
  h.allowed->store(permitted, std::memory_order_relaxed);
  if (!permitted) {
    std::lock_guard<std::mutex> lock(h.buffer->mu);
    h.buffer->events.clear();
    result.outcome = TickOutcome::NotPermitted;
    return result;
  }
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

  // A failed check goes on as if there were no row; the insert then reports a duplicate.
  auto exists = repos::features::minute_exists(*ctx.db, result.minute);
  if (exists && *exists) {
    result.outcome = TickOutcome::MinuteExists;
    return result;
  }
  result.features = aggregate::compute_features(drained);
  const auto& f = result.features;
  auto inserted = repos::features::insert_feature_minute(
      *ctx.db, ctx.device_id, result.minute, f.active ? 1 : 0, f.backspace_rate, f.median_iki,
      f.cv_iki, f.log_jerk, f.dc_per_click, f.idle_ratio);
  if (!inserted) {
    util::logger(kLogTarget).warn("insert_feature_minute: {}", inserted.error().to_string());
    result.outcome = TickOutcome::InsertFailed;
    return result;
  }
  result.outcome = TickOutcome::Stored;
  return result;
}

void score_and_notify(db::AppDb& db, int64_t minute, const std::string& device_id,
                      commands::dashboard::Emitter* emitter) {
  score_and_notify(db, minute, device_id, emitter, pipeline::run_after_feature_minute);
}

void score_and_notify(db::AppDb& db, int64_t minute, const std::string& device_id,
                      commands::dashboard::Emitter* emitter, const ScoreFunction& score) {
  // An exception escaping the scoring run must not take the tick task down, nor
  // pass unnoticed: it is logged, and the dashboard is refreshed all the same.
  try {
    auto run = score(db, minute);
    if (!run) {
      util::logger(kLogTarget).warn("pipeline tick: {}", run.error().to_string());
    }
  } catch (const std::exception& e) {
    util::logger(kLogTarget).error("pipeline tick: unexpected exception: {}", e.what());
  } catch (...) {
    util::logger(kLogTarget).error("pipeline tick: unexpected exception of unknown type");
  }
  // On the blocking pool an escaping exception would end the process.
  if (emitter != nullptr) {
    try {
      (void)commands::dashboard::emit_dashboard_updated(*emitter, db, device_id);
    } catch (const std::exception& e) {
      util::logger(kLogTarget).error("dashboard update: unexpected exception: {}", e.what());
    } catch (...) {
      util::logger(kLogTarget).error("dashboard update: unexpected exception of unknown type");
    }
  }
}

}  // namespace capture
