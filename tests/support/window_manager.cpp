#include "support/window_manager.h"

#include <signal.h>
#include <sys/wait.h>

#include <vector>

#include "support/tray_host.h"

// Xlib's macros clash with other headers: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {
namespace {

// Whether a window manager announces itself on the root window.
bool managed(const std::string& display) {
  bool found = false;
  with_display(display, [&](Display* d) {
    std::vector<unsigned long> check;
    found = read_property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, nullptr,
                          &check) &&
            check.size() == 1;
  });
  return found;
}

}  // namespace

WindowManager::WindowManager(const std::string& display) {
  // Without a session manager to talk to; the default configuration of the package.
  pid_ = start_on(display, {"openbox", "--sm-disable"}, [&] { return managed(display); });
}

WindowManager::~WindowManager() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool minimised(const std::string& display, unsigned long window) {
  bool iconic = false;
  with_display(display, [&](Display* d) {
    constexpr unsigned long kIconicState = 3;
    std::vector<unsigned long> state;
    iconic =
        read_property(d, window, "WM_STATE", XInternAtom(d, "WM_STATE", False), nullptr, &state) &&
        !state.empty() && state[0] == kIconicState;
  });
  return iconic;
}

}  // namespace testsupport
