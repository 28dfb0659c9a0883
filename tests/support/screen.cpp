#include "support/screen.h"

#include <vector>

#include <fmt/format.h>

#include "shell/launcher.h"
#include "support/tray_host.h"
// Xlib's macros clash with other headers: include it last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {
namespace {

bool run_on(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "DISPLAY=" + display});
  return shell::run_program(args).succeeded();
}

}  // namespace

bool set_x_resources(const std::string& display, const std::string& resources) {
  return with_display(display, [&](Display* d) {
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.c_str()),
                    static_cast<int>(resources.size()));
  });
}

bool resize_screen(const std::string& display, int width, int height) {
  // Xvfb's one output, "screen", takes any mode it is given: the timings only
  // have to be well-formed.
  const std::string mode = fmt::format("{}x{}", width, height);
  run_on(display,
         {"xrandr", "--newmode", mode, "60", std::to_string(width), std::to_string(width + 8),
          std::to_string(width + 16), std::to_string(width + 24), std::to_string(height),
          std::to_string(height + 3), std::to_string(height + 6),
          std::to_string(height + 9)});  // fails harmlessly when the mode exists
  run_on(display, {"xrandr", "--addmode", "screen", mode});
  return run_on(display, {"xrandr", "--output", "screen", "--mode", mode});
}

}  // namespace testsupport
