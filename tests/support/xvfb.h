// Xvfb: a private X server for one test. The server picks a free display number
// itself (-displayfd), so tests can run in parallel; start() returns once the server
// accepts connections, and destruction terminates and reaps it.
//
// One owner; move-only; not safe to use from several threads at once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "util/result.h"

namespace testsupport {

class Xvfb {
 public:
  // Starts `Xvfb` from PATH with a 1280x1024x24 screen and `extra_args` appended
  // (e.g. {"-extension", "RECORD"} to start a server without that extension).
  // Fails with a readable text when Xvfb is missing or does not come up.
  static util::Result<Xvfb, std::string> start(std::vector<std::string> extra_args = {});

  Xvfb(Xvfb&& other) noexcept;
  Xvfb& operator=(Xvfb&& other) noexcept;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb();

  // The display name to hand to XOpenDisplay or to put into DISPLAY, e.g. ":12".
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

  // Terminates the server now and reaps it (to test a lost connection). Idempotent.
  void stop();

  // Stops the server if it runs and starts a new one on the same display number,
  // with the same arguments, as an X server that restarts does; returns once it
  // accepts connections.
  util::Result<void, std::string> restart();

 private:
  Xvfb(pid_t pid, std::string display, std::string log_path, std::vector<std::string> extra_args)
      : pid_(pid),
        display_(std::move(display)),
        log_path_(std::move(log_path)),
        extra_args_(std::move(extra_args)) {}
  // Starts a server on `display` (empty: the first free number).
  static util::Result<Xvfb, std::string> launch(const std::string& display,
                                                std::vector<std::string> extra_args);

  pid_t pid_ = -1;
  std::string display_;
  std::string log_path_;  // the server's stderr, removed on destruction
  std::vector<std::string> extra_args_;
};

}  // namespace testsupport
