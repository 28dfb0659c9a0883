#include "capture/spawn.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <utility>

#include "capture/permission.h"

namespace capture {

namespace {

// The tick task's state, shared by its timer callbacks.
struct TickTask : std::enable_shared_from_this<TickTask> {
  TickTask(SpawnOptions o, CaptureHandle h)
      : opts(std::move(o)),
        ctx{opts.db, std::move(h), opts.device_id, opts.clock},
        timer(*opts.tasks) {}

  void start() {
    first = std::chrono::steady_clock::now();
    auto self = shared_from_this();
    asio::post(*opts.tasks, [self] { self->tick(); });
  }

  bool stopped() const { return opts.stop && opts.stop->requested(); }

  void tick() {
    if (stopped()) {
      return;
    }
    // The next deadline is fixed when this tick fires, as a periodic timer does: a
    // tick that overruns it finds the next one already due and runs at once, while
    // the deadlines it missed entirely are skipped.
    const auto next = next_tick_after(first, opts.period, std::chrono::steady_clock::now());
    const TickResult r = run_capture_tick(ctx);
    if (r.outcome == TickOutcome::Stored && opts.blocking != nullptr) {
      asio::post(*opts.blocking, [db = opts.db, minute = r.minute, device = opts.device_id,
                                  emitter = opts.emitter] {
        score_and_notify(*db, minute, device, emitter.get());
      });
    }
    if (opts.on_tick) {
      opts.on_tick(r);
    }
    if (stopped()) {
      return;
    }
    timer.expires_at(next);
    auto self = shared_from_this();
    timer.async_wait([self](const std::error_code& ec) {
      if (!ec) {
        self->tick();
      }
    });
  }

  SpawnOptions opts;
  TickContext ctx;
  asio::steady_timer timer;
  std::chrono::steady_clock::time_point first;
};

}  // namespace

std::chrono::steady_clock::time_point next_tick_after(std::chrono::steady_clock::time_point first,
                                                      std::chrono::steady_clock::duration period,
                                                      std::chrono::steady_clock::time_point now) {
  if (now < first) {
    return first;
  }
  const auto elapsed_periods = (now - first) / period;
  return first + (elapsed_periods + 1) * period;
}

CaptureHandle spawn(SpawnOptions options) {
  CaptureHandle handle = CaptureHandle::create(*options.clock);
  handle.allowed->store(should_capture_listen(*options.db), std::memory_order_relaxed);
  if (options.manage) {
    options.manage(handle);
  }
  auto task = std::make_shared<TickTask>(std::move(options), handle);
  task->start();
  return handle;
}

}  // namespace capture
