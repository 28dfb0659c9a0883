#include "capture/spawn.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <exception>
#include <utility>

#include "capture/permission.h"
#include "util/log.h"

namespace capture {

namespace {

constexpr const char* kLogTarget = "brimcast_lib::capture";

// The runtime's scheduler: one steady timer on the io_context.
class TimerScheduler final : public TickScheduler {
 public:
  explicit TimerScheduler(asio::io_context& io) : timer_(io) {}
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }
  void run_at(std::chrono::steady_clock::time_point at, std::function<void()> fn) override {
    timer_.expires_at(at);
    timer_.async_wait([fn = std::move(fn)](const std::error_code& ec) {
      if (!ec) {
        fn();
      }
    });
  }

 private:
  asio::steady_timer timer_;
};

// The tick task's state, shared by its scheduled callbacks.
struct TickTask : std::enable_shared_from_this<TickTask> {
  TickTask(SpawnOptions o, CaptureHandle h)
      : opts(std::move(o)),
        ctx{.db = opts.db,
            .handle = std::move(h),
            .device_id = opts.device_id,
            .clock = opts.clock,
            .on_saving_changed = opts.on_saving_changed},
        scheduler(opts.scheduler ? opts.scheduler : std::make_shared<TimerScheduler>(*opts.tasks)) {
  }

  void start() {
    first = scheduler->now();
    auto self = shared_from_this();
    scheduler->run_at(first, [self] { self->tick(); });
  }

  bool stopped() const { return opts.stop && opts.stop->requested(); }

  void tick() {
    if (stopped()) {
      return;
    }
    // The next deadline is fixed when this tick fires, as a periodic timer does: a
    // tick that overruns it finds the next one already due and runs at once, while
    // the deadlines it missed entirely are skipped.
    const auto next = next_tick_after(first, opts.period, scheduler->now());
    // Whatever one tick does, the next one comes: a failure is logged and the
    // task carries on at its next deadline.
    try {
      run_once();
    } catch (const std::exception& e) {
      util::logger(kLogTarget).error("capture tick: unexpected exception: {}", e.what());
    } catch (...) {
      util::logger(kLogTarget).error("capture tick: unexpected exception of unknown type");
    }
    if (stopped()) {
      return;
    }
    auto self = shared_from_this();
    scheduler->run_at(next, [self] { self->tick(); });
  }

  void run_once() {
    const TickResult r = run_capture_tick(ctx);
    if (opts.keep_instance_lock) {
      opts.keep_instance_lock();
    }
    if (opts.blocking != nullptr) {
      if (auto minutes = ctx.backlog->take_for_scoring(r.stored); !minutes.empty()) {
        asio::post(*opts.blocking,
                   [ctx = ctx, minutes = std::move(minutes), emitter = opts.emitter]() mutable {
                     score_waiting_minutes(ctx, std::move(minutes), emitter.get());
                   });
      }
    }
    if (opts.on_tick) {
      opts.on_tick(r);
    }
  }

  SpawnOptions opts;
  TickContext ctx;
  std::shared_ptr<TickScheduler> scheduler;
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
  if (options.watch.ended || options.watch.missing) {
    handle.watch = std::make_shared<const ListenerWatch>(options.watch);
  }
  handle.allowed->store(should_capture_listen(*options.db), std::memory_order_relaxed);
  if (options.manage) {
    options.manage(handle);
  }
  auto task = std::make_shared<TickTask>(std::move(options), handle);
  if (task->opts.stop) {
    task->opts.stop->set_write_waiting_minutes(
        [db = task->ctx.db, backlog = task->ctx.backlog, device = task->ctx.device_id] {
          write_waiting_minutes_before_close(*db, *backlog, device);
        });
  }
  task->start();
  return handle;
}

}  // namespace capture
