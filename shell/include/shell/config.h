// ShellConfig: everything the shell takes from the app's built-in
// configuration, handed over once when the app object is made.
//
// Plain value type; the shell keeps its own copy and never changes it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/updater_config.h"

namespace shell {

struct ShellConfig {
  std::string product_name;  // "Brimcast"
  std::string version;       // "0.1.1"
  std::string identifier;    // "com.brimcast.desktop": names the app's folders
  // Sent as the Content-Security-Policy header of every page.
  std::string csp;
  AssetTable assets;
  // Shell commands the pages may call, full names with the prefix, e.g.
  // "plugin:process|restart". Every other "plugin:" command is refused.
  std::vector<std::string> permitted_commands;
  UpdaterConfig updater;
  // The windows' icon set (PNG file bytes, smallest first), which the desktop
  // shows in taskbars and switchers; empty leaves the desktop's default.
  std::vector<std::string> window_icons;
  // The process's own arguments (argv[0] first); a restart runs them again.
  std::vector<std::string> argv;
  // The executable an update replaces and a restart starts; empty means the
  // running one (resolved at start).
  std::filesystem::path install_path;
  // The folder of the app's extension of WebKit's web process (gtk back end), which
  // lets hidden pages give memory back; empty runs the pages without it. It is
  // loaded only when it and its folders up to `install_prefix` pass
  // check_trusted_modules (shell/trusted_modules.h).
  std::filesystem::path web_process_extensions;
  std::filesystem::path install_prefix;
  // How long the last window stays hidden, none shown meanwhile, before the pages
  // give back what only showing them needed (gtk back end).
  std::chrono::milliseconds hidden_release_delay{10'000};
};

}  // namespace shell
