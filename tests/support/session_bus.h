// A private D-Bus session bus for one test: Debian's dbus-daemon with the session
// configuration, so what a desktop session starts on demand (the accessibility bus
// launcher, which in turn starts the accessibility registry) starts here too, on the
// test's X display and in the test's runtime folder. Destruction ends the daemon,
// and with it what it started.
//
// One owner, one thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace testsupport {

class SessionBus {
 public:
  // Starts the daemon listening in `runtime_dir` (an existing folder of mode 0700),
  // with DISPLAY=`display` and XDG_RUNTIME_DIR=`runtime_dir` for the services it
  // starts, and returns once it listens (or after a bounded wait); started() is
  // false when it could not be kept running.
  SessionBus(const std::string& display, const std::filesystem::path& runtime_dir);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  bool started() const { return pid_ > 0; }

  // What goes into DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace testsupport
