#include "command_line.h"

#include <algorithm>

#include <fmt/format.h>

#include "config/app_config.h"

namespace brimcast::command_line {

namespace {

bool has(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

}  // namespace

std::string usage_text() {
  const auto& c = config::app_config();
  return fmt::format(
      "Usage: {0} [--backend=gtk|loopback]\n"
      "\n"
      "{1} estimates cognitive load from the timing of keyboard and mouse\n"
      "input and lives in the system tray. Started again while it runs, it brings\n"
      "the running instance's dashboard forward.\n"
      "\n"
      "Options:\n"
      "  --backend=gtk       desktop windows and a tray icon (default with a display)\n"
      "  --backend=loopback  serve the UI on 127.0.0.1 for a browser; the address is\n"
      "                      printed on standard output (default without a display)\n"
      "  -h, --help          print this help and exit\n"
      "  -V, --version       print the version and exit\n"
      "\n"
      "Environment:\n"
      "  HOME                  home folder; the defaults below are under it\n"
      "  XDG_DATA_HOME         data folder base, default ~/.local/share\n"
      "  XDG_CONFIG_HOME       config folder base, default ~/.config (also autostart/)\n"
      "  XDG_RUNTIME_DIR       single-instance lock and socket; else the data folder\n"
      "  KEYBOARD_ONLY         any non-empty value: capture keyboard events only\n"
      "  BRIMCAST_POSTHOG_KEY  analytics project key for native crash reports\n"
      "\n"
      "The database lives in $XDG_DATA_HOME/{2}/ and the device\n"
      "identity in $XDG_CONFIG_HOME/{2}/.\n",
      c.package_name, c.product_name, c.identifier);
}

std::string version_text() {
  const auto& c = config::app_config();
  return c.product_name + " " + c.version + "\n";
}

std::optional<std::string> answer_without_starting(const std::vector<std::string>& args) {
  if (has(args, "--help") || has(args, "-h")) {
    return usage_text();
  }
  if (has(args, "--version") || has(args, "-V")) {
    return version_text();
  }
  return std::nullopt;
}

}  // namespace brimcast::command_line
