// Starting capture at start-up: create the capture handle, set `allowed` from the
// settings, hand a copy to the application's managed state, and start the capture
// tick on the asynchronous runtime — every 60 s, the first at once, missed ticks
// skipped so later ones stay on the schedule of the first. The listener is not
// started here (see ensure_listener_started_if_allowed).
//
// Thread-safe: spawn may be called from any thread; the tick runs on the
// io_context's threads and the scoring on the blocking pool. The runtime, the
// emitter and the clock must outlive the tick (stop the io_context first).
#pragma once

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "capture/capture_handle.h"
#include "capture/tick.h"
#include "commands/dashboard/emitter.h"
#include "db/app_db.h"
#include "util/clock.h"

namespace capture {

// When the tick task runs next. The runtime's scheduler is a steady timer on the
// io_context; tests drive a manual one, so a schedule is checked without real
// waits. Called from the tick task only (one call at a time).
class TickScheduler {
 public:
  virtual ~TickScheduler() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // Runs `fn` once, when `at` has come (as soon as possible when it has passed).
  virtual void run_at(std::chrono::steady_clock::time_point at, std::function<void()> fn) = 0;
};

// Ends the capture tick for an orderly shutdown: once requested, no further tick
// runs and no new deadline is armed. A tick already under way finishes; stopping
// the runtime afterwards waits for it.
class TickStop {
 public:
  void request() { requested_.store(true); }
  bool requested() const { return requested_.load(); }

  // The shutdown's last word to the tick, once no tick runs any more and before
  // the store closes: minutes the store did not take yet are written if it takes
  // them now. Nothing when no tick was spawned with this stop.
  void write_waiting_minutes() const {
    std::function<void()> write;
    {
      std::lock_guard lock(mu_);
      write = write_waiting_;
    }
    if (write) {
      write();
    }
  }
  void set_write_waiting_minutes(std::function<void()> write) {
    std::lock_guard lock(mu_);
    write_waiting_ = std::move(write);
  }

 private:
  std::atomic<bool> requested_{false};
  mutable std::mutex mu_;
  std::function<void()> write_waiting_;
};

struct SpawnOptions {
  asio::io_context* tasks = nullptr;  // the tick's timer and task (unless `scheduler` is given)
  // Given: runs the ticks instead of a timer on `tasks`.
  std::shared_ptr<TickScheduler> scheduler;
  asio::thread_pool* blocking = nullptr;  // scoring after each stored minute; none skips it
  // required: the store the tick reads the settings from and writes the minutes to
  std::shared_ptr<db::AppDb> db;
  std::string device_id;
  // Where "app://dashboard-updated" goes; none sends nothing.
  std::shared_ptr<commands::dashboard::Emitter> emitter;
  // Registers the handle as managed application state.
  std::function<void(const CaptureHandle&)> manage;
  const util::Clock* clock = &util::system_clock();
  // Keeps a clock made for this tick alive while `clock` points at it; may be empty.
  std::shared_ptr<const util::Clock> owned_clock;
  std::chrono::steady_clock::duration period = std::chrono::seconds(60);
  // Told when saving pauses (true) or resumes, on the tick's or the scoring's
  // thread; may be empty.
  std::function<void(bool)> on_saving_changed;
  // Called after each tick with its result (tests wait on it); may be empty.
  std::function<void(const TickResult&)> on_tick;
  // None: the tick runs until the io_context stops.
  std::shared_ptr<TickStop> stop;
  // What the app does when the listener is gone (the handle carries it); empty:
  // nothing beyond the log line.
  ListenerWatch watch;
  // Called after each tick, once the store was checked to be at its path: the
  // instance lock beside it is checked the same way. May be empty.
  std::function<void()> keep_instance_lock;
};

CaptureHandle spawn(SpawnOptions options);

// The next deadline of a schedule that started at `first` with `period`: the first
// point of the schedule after `now` (missed points are skipped, not fired late).
std::chrono::steady_clock::time_point next_tick_after(std::chrono::steady_clock::time_point first,
                                                      std::chrono::steady_clock::duration period,
                                                      std::chrono::steady_clock::time_point now);

}  // namespace capture
