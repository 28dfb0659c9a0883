// The signals that end a desktop session's programs — SIGTERM at logout, SIGHUP
// when the terminal goes, SIGINT for Ctrl-C — end Brimcast as "Quit Brimcast"
// does: the event loop ends and the orderly shutdown runs (capture, sync, the
// runtime, the store; the single-instance lock and socket go with the process),
// exit code 0. A second signal does not cut that short of the store: the shutdown
// only stops waiting for an export under way (hurry_shutdown). A third one, or a
// shutdown still running 10 s after the first signal, ends the process at once, as
// the signal's default action does. Nothing runs inside a signal handler: Asio
// turns each signal into a task on a thread of the watch's own, which lives on
// while the shutdown stops the runtime.
//
// Threading: construct and destroy on the main thread; the exit request, the
// hurry and the end are made on the watch's thread (App::request_exit and
// App::state are safe from any thread). `app` must outlive the watch.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "shell/app.h"

namespace lifecycle {

class TerminationSignals {
 public:
  struct Options {
    // From the first signal to the end of a shutdown that has not ended.
    std::chrono::steady_clock::duration deadline = std::chrono::seconds(10);
    // Ends the process at once on account of `sig`; empty: the signal's default
    // action. Called on the watch's thread once the signals are no longer watched.
    std::function<void(int sig)> end_now;
  };

  explicit TerminationSignals(shell::App& app) : TerminationSignals(app, Options{}) {}
  TerminationSignals(shell::App& app, Options options);
  // Stops watching (the signals have their default action again) and joins the
  // watch's thread.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace lifecycle
