#include "capture/tick_backlog.h"

#include <algorithm>
#include <utility>

#include "repos/features.h"
#include "util/log.h"

namespace capture {

namespace {

constexpr const char* kLogTarget = "brimcast_lib::capture";

std::string minutes_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " minute" : " minutes");
}

// Drops the oldest entries beyond the cap, telling `gone` of each; how many went.
template <typename Queue, typename Gone>
std::size_t trim_to_cap(Queue& queue, Gone&& gone) {
  std::size_t dropped = 0;
  while (queue.size() > MinuteBacklog::kMaxMinutes) {
    gone(queue.front());
    queue.pop_front();
    ++dropped;
  }
  return dropped;
}

void log_dropped(std::size_t dropped) {
  if (dropped > 0) {
    util::logger(kLogTarget)
        .warn("{} waited 24 hours for the store and went unsaved", minutes_text(dropped));
  }
}

}  // namespace

void MinuteBacklog::keep(FinishedMinute minute) {
  std::size_t dropped = 0;
  {
    std::lock_guard lock(mu_);
    unwritten_.push_back(std::move(minute));
    dropped = trim_to_cap(unwritten_, [](const FinishedMinute&) {});
  }
  log_dropped(dropped);
}

bool MinuteBacklog::holds(int64_t minute) const {
  std::lock_guard lock(mu_);
  return std::any_of(unwritten_.begin(), unwritten_.end(),
                     [minute](const FinishedMinute& m) { return m.minute == minute; });
}

std::optional<FinishedMinute> MinuteBacklog::oldest_unwritten() const {
  std::lock_guard lock(mu_);
  if (unwritten_.empty()) {
    return std::nullopt;
  }
  return unwritten_.front();
}

void MinuteBacklog::written_oldest() {
  std::lock_guard lock(mu_);
  if (unwritten_.empty()) {
    return;
  }
  if (unwritten_.front().waited) {
    ++late_;
  }
  unwritten_.pop_front();
}

std::size_t MinuteBacklog::unwritten() const {
  std::lock_guard lock(mu_);
  return unwritten_.size();
}

void MinuteBacklog::failed(std::string_view what, const db::DbError& error) {
  bool first = false;
  {
    std::lock_guard lock(mu_);
    for (auto& m : unwritten_) {
      m.waited = true;
    }
    first = !failing_;
    failing_ = true;
  }
  if (first) {
    util::logger(kLogTarget)
        .warn("{}: {}; minutes are kept in memory until the store takes them", what,
              error.to_string());
  }
}

std::vector<int64_t> MinuteBacklog::take_for_scoring(const std::vector<int64_t>& stored) {
  std::size_t dropped = 0;
  std::vector<int64_t> batch;
  {
    std::lock_guard lock(mu_);
    unscored_.insert(unscored_.end(), stored.begin(), stored.end());
    dropped = trim_to_cap(unscored_, [this](int64_t m) { rescored_.erase(m); });
    if (scoring_now_.empty() && !unscored_.empty()) {
      batch.assign(unscored_.begin(), unscored_.end());
      unscored_.clear();
      scoring_now_ = batch;
    }
  }
  log_dropped(dropped);
  return batch;
}

std::vector<int64_t> MinuteBacklog::next_for_scoring() {
  std::lock_guard lock(mu_);
  // The last batch is scored: what waited in it is written now.
  for (int64_t m : scoring_now_) {
    late_ += rescored_.erase(m);
  }
  scoring_now_.assign(unscored_.begin(), unscored_.end());
  unscored_.clear();
  return scoring_now_;
}

void MinuteBacklog::scoring_stopped(std::vector<int64_t> rest, const db::DbError& error) {
  {
    std::lock_guard lock(mu_);
    unscored_.insert(unscored_.begin(), rest.begin(), rest.end());
    rescored_.insert(rest.begin(), rest.end());
    scoring_now_.clear();
  }
  failed("pipeline tick", error);
}

std::optional<bool> MinuteBacklog::settle() {
  std::size_t late = 0;
  bool resumed = false;
  std::optional<bool> changed;
  {
    std::lock_guard lock(mu_);
    const bool paused = !unwritten_.empty() || !rescored_.empty();
    if (failing_ && !paused && scoring_now_.empty()) {
      failing_ = false;
      resumed = true;
      late = std::exchange(late_, 0);
    }
    if (paused != paused_) {
      paused_ = paused;
      changed = paused;
    }
  }
  if (resumed) {
    util::logger(kLogTarget).info("saving resumed: {} written late", minutes_text(late));
  }
  return changed;
}

std::vector<int64_t> write_waiting_minutes(db::AppDb& db, MinuteBacklog& backlog,
                                           std::string_view device_id,
                                           std::chrono::milliseconds busy_wait) {
  std::vector<int64_t> written;
  if (backlog.unwritten() == 0) {
    return written;
  }
  auto locked = db.lock();
  db::Connection& conn = locked.conn();
  db::ScopedBusyTimeout wait(conn, busy_wait);
  while (auto next = backlog.oldest_unwritten()) {
    // Found in the store: another writer stored it, or a commit went through that
    // reported a failure. A failed look goes on to the insert, which then says.
    if (auto exists = repos::features::minute_exists(conn, next->minute); exists && *exists) {
      backlog.written_oldest();
      continue;
    }
    const auto& f = next->features;
    auto inserted = repos::features::insert_feature_minute(
        conn, device_id, next->minute, f.active ? 1 : 0, f.backspace_rate, f.median_iki, f.cv_iki,
        f.log_jerk, f.dc_per_click, f.idle_ratio);
    if (!inserted) {
      backlog.failed("insert_feature_minute", inserted.error());
      break;
    }
    backlog.written_oldest();
    written.push_back(next->minute);
  }
  return written;
}

void write_waiting_minutes_before_close(db::AppDb& db, MinuteBacklog& backlog,
                                        std::string_view device_id) {
  if (backlog.unwritten() == 0) {
    return;
  }
  (void)write_waiting_minutes(db, backlog, device_id, kShutdownBusyWait);
  if (const std::size_t left = backlog.unwritten(); left > 0) {
    util::logger(kLogTarget)
        .warn("quitting with {} the store did not take: they are lost", minutes_text(left));
  }
  if (auto changed = backlog.settle()) {
    db.set_saving_paused(*changed);
  }
}

}  // namespace capture
