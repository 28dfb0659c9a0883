// MinuteBacklog: the minutes the store has not taken yet. A finished minute whose
// write fails (another program holds the store's write lock, the disk is full) is
// kept in memory, in order, and written before the next minute at every later
// tick until the store takes it; a stored minute whose score could not be written
// is scored again the same way. At most 24 hours of minutes wait; beyond that the
// oldest go, with a warning saying how many.
//
// While anything waits, saving is paused: the tick says so through the store
// (AppDb::set_saving_paused) and tells the UI and the tray. The engine's text is
// logged once per run of failures (warning) and again when writing resumes (info,
// with the number of minutes written late).
//
// Thread-safe: the tick task keeps and writes minutes, the scoring task on the
// blocking pool takes and returns the minutes it scores; every member locks its
// own mutex, which is never held while the AppDb lock is taken.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture/aggregate.h"
#include "db/app_db.h"

namespace capture {

// How long the tick's writes wait for another program's lock before the minute is
// kept for the next tick: short, since every command waits for the store's lock
// meanwhile.
inline constexpr std::chrono::milliseconds kTickBusyWait{250};

// A minute drained and computed, not yet in the store.
struct FinishedMinute {
  int64_t minute = 0;  // start of its UTC minute
  aggregate::MinuteFeatures features;
  bool waited = false;  // a write failed while it waited
};

class MinuteBacklog {
 public:
  static constexpr std::size_t kMaxMinutes = 24 * 60;

  // Appends a finished minute after those waiting; beyond kMaxMinutes the oldest
  // go (logged).
  void keep(FinishedMinute minute);
  // A minute with this key waits to be written.
  bool holds(int64_t minute) const;
  std::optional<FinishedMinute> oldest_unwritten() const;
  // The oldest waiting minute is in the store now (or was found there).
  void written_oldest();
  std::size_t unwritten() const;

  // A write or a score failed: a run of failures begins unless one runs already,
  // and then its text is logged once, with `what` before it ("insert_feature_minute").
  void failed(std::string_view what, const db::DbError& error);

  // Minutes stored by this tick join those whose score is still to be written.
  // Returns the minutes to score now, oldest first: none while a scoring task runs
  // (it takes them when it is done with its own).
  std::vector<int64_t> take_for_scoring(const std::vector<int64_t>& stored);
  // The scoring task's next minutes; none ends the task.
  std::vector<int64_t> next_for_scoring();
  // The scoring task stopped at `rest.front()`, which failed: `rest` waits again,
  // before anything stored meanwhile, and the task ends.
  void scoring_stopped(std::vector<int64_t> rest, const db::DbError& error);

  // Whether saving is paused now: minutes wait to be written, or scores that
  // failed wait to be written again. Ends the run of failures (logged with the
  // minutes written late) once nothing waits and no scoring task runs. Returns
  // the new state when it changed since the last call.
  std::optional<bool> settle();

 private:
  mutable std::mutex mu_;
  std::deque<FinishedMinute> unwritten_;
  std::deque<int64_t> unscored_;
  std::vector<int64_t> scoring_now_;  // the scoring task's minutes; none while no task runs
  // Minutes whose scoring failed and whose score is written late; while there are
  // any, saving is paused.
  std::set<int64_t> rescored_;
  bool failing_ = false;  // a run of failures is under way
  std::size_t late_ = 0;  // minutes written late in this run
  bool paused_ = false;   // as last returned by settle()
};

// Writes the waiting minutes, oldest first, each with its outbox row in one
// transaction, under one hold of the store's lock whose waits for another
// program are `busy_wait`; stops at the first failure, which it reports to the
// backlog. A minute already in the store is not written again. Returns the
// minutes written.
std::vector<int64_t> write_waiting_minutes(db::AppDb& db, MinuteBacklog& backlog,
                                           std::string_view device_id,
                                           std::chrono::milliseconds busy_wait = kTickBusyWait);

// How long the shutdown's last write of the waiting minutes waits for another
// program to let go of the store.
inline constexpr std::chrono::milliseconds kShutdownBusyWait{2000};

// The shutdown's last write, once no tick runs any more: the waiting minutes go in
// if the store takes them now; what it still refuses is lost, and one warning
// says how many.
void write_waiting_minutes_before_close(db::AppDb& db, MinuteBacklog& backlog,
                                        std::string_view device_id);

}  // namespace capture
