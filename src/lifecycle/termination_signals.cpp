#include "lifecycle/termination_signals.h"

#include <csignal>
#include <mutex>
#include <string_view>
#include <system_error>

#include "util/log.h"

namespace lifecycle {
namespace {

std::string_view signal_name(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace

struct TerminationSignals::Watch {
  Watch(asio::io_context& tasks, shell::App& a) : signals(tasks), app(a) {}

  // Removing the last registration of a signal gives it back its default action.
  void clear() {
    std::lock_guard lock(mutex);
    std::error_code ignored;
    signals.clear(ignored);
  }

  std::mutex mutex;  // signal_set is not safe for concurrent use
  asio::signal_set signals;
  shell::App& app;
};

TerminationSignals::TerminationSignals(asio::io_context& tasks, shell::App& app)
    : watch_(std::make_shared<Watch>(tasks, app)) {
  std::lock_guard lock(watch_->mutex);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    std::error_code ec;
    watch_->signals.add(sig, ec);
    if (ec) {
      util::logger("brimcast").warn("cannot watch {}: {}", signal_name(sig), ec.message());
    }
  }
  watch_->signals.async_wait(
      [w = std::weak_ptr<Watch>(watch_)](const std::error_code& ec, int sig) {
        auto watch = w.lock();
        if (ec || !watch) {
          return;  // released, or the runtime went first
        }
        util::logger("brimcast").info("{} received: shutting down", signal_name(sig));
        watch->clear();
        watch->app.request_exit(0);
      });
}

TerminationSignals::~TerminationSignals() {
  release();
}

void TerminationSignals::release() {
  watch_->clear();
}

}  // namespace lifecycle
