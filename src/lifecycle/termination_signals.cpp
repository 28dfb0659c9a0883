#include "lifecycle/termination_signals.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "lifecycle/shutdown.h"
#include "shell/signal_stack.h"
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

// As the signal's default action would have ended the process.
[[noreturn]] void end_by_default_action(int sig) {
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  std::_Exit(128 + sig);
}

spdlog::logger& log() {
  return util::logger("brimcast");
}

}  // namespace

// Everything below runs on the watch's thread, apart from construction and
// destruction.
struct TerminationSignals::Watch {
  Watch(shell::App& a, Options o)
      : app(a), options(std::move(o)), work(asio::make_work_guard(io)), signals(io), deadline(io) {}

  void wait() {
    signals.async_wait([this](const std::error_code& ec, int sig) {
      if (ec) {
        return;  // no longer watched
      }
      received(sig);
      wait();
    });
  }

  void received(int sig) {
    ++count;
    if (count == 1) {
      log().info("{} received: shutting down", signal_name(sig));
      first = sig;
      deadline.expires_after(options.deadline);
      deadline.async_wait([this](const std::error_code& ec) {
        if (ec) {
          return;
        }
        log().error("the shutdown has not ended {} s after {}: ending now",
                    std::chrono::duration_cast<std::chrono::seconds>(options.deadline).count(),
                    signal_name(first));
        end(first);
      });
      app.request_exit(0);
    } else if (count == 2) {
      log().warn("{} received again: the shutdown no longer waits for an export", signal_name(sig));
      hurry_shutdown(app);
    } else {
      log().warn("{} received a third time: ending now", signal_name(sig));
      end(sig);
    }
  }

  void end(int sig) {
    std::error_code ignored;
    signals.clear(ignored);  // the default actions are back
    deadline.cancel();
    if (options.end_now) {
      options.end_now(sig);
    } else {
      end_by_default_action(sig);
    }
  }

  shell::App& app;
  const Options options;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  asio::signal_set signals;
  asio::steady_timer deadline;
  int count = 0;
  int first = 0;
  std::thread thread;
};

TerminationSignals::TerminationSignals(shell::App& app, Options options)
    : watch_(std::make_unique<Watch>(app, std::move(options))) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    std::error_code ec;
    watch_->signals.add(sig, ec);
    if (ec) {
      log().warn("cannot watch {}: {}", signal_name(sig), ec.message());
    }
  }
  watch_->wait();
  watch_->thread = std::thread([w = watch_.get()] {
    (void)shell::use_alternate_signal_stack();
    w->io.run();
  });
}

TerminationSignals::~TerminationSignals() {
  watch_->io.stop();
  watch_->thread.join();
  // Destroying the signal set gives the signals their default action again.
}

}  // namespace lifecycle
