// The signals that end a desktop session's programs — SIGTERM at logout, SIGHUP
// when the terminal goes, SIGINT for Ctrl-C — end Brimcast as "Quit Brimcast"
// does: the event loop ends and the orderly shutdown runs (capture, sync, the
// runtime, the store; the single-instance lock and socket go with the process),
// exit code 0. Nothing runs inside a signal handler: Asio turns the signal into a
// task on the runtime's threads. After the first signal, or once the loop has
// ended for any reason, the signals have their default action again, so a second
// one ends a shutdown that hangs at once.
//
// Threading: construct and release() on the main thread; the exit request is made
// on a runtime thread (App::request_exit is safe from any thread).
#pragma once

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <memory>

#include "shell/app.h"

namespace lifecycle {

class TerminationSignals {
 public:
  // Watches the three signals on `tasks`; `app` must outlive the watch.
  TerminationSignals(asio::io_context& tasks, shell::App& app);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The signals go back to their default action.
  void release();

 private:
  struct Watch;
  std::shared_ptr<Watch> watch_;
};

}  // namespace lifecycle
