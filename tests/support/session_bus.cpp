#include "support/session_bus.h"

#include <signal.h>
#include <sys/wait.h>

#include <system_error>
#include <vector>

#include "support/tray_host.h"

namespace testsupport {

SessionBus::SessionBus(const std::string& display, const std::filesystem::path& runtime_dir) {
  const std::filesystem::path socket = runtime_dir / "bus";
  address_ = "unix:path=" + socket.string();
  // What the daemon starts on demand inherits its environment: the accessibility bus
  // then listens in this folder, not in one shared by every test of the machine.
  const std::vector<std::string> args{"env",
                                      "XDG_RUNTIME_DIR=" + runtime_dir.string(),
                                      "dbus-daemon",
                                      "--session",
                                      "--nofork",
                                      "--nopidfile",
                                      "--address=" + address_};
  pid_ = start_on(display, args, [&] {
    std::error_code ec;
    return std::filesystem::exists(socket, ec);
  });
}

SessionBus::~SessionBus() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace testsupport
