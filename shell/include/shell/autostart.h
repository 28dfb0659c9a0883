// Autostart: the launch-at-login entry of the app, an XDG autostart file
// "$XDG_CONFIG_HOME/autostart/<identifier>.desktop" (default ~/.config).
// enable() writes it atomically (temporary file, fsync, rename); disable()
// removes it; is_enabled() tells whether it is there. A regular file where the
// autostart folder belongs means there is no entry: disable() succeeds and
// is_enabled() is false, while enable() fails. The entry names the identifier as
// its icon and the app name as its window class (StartupWMClass), as the
// installed launcher entry does.
//
// A plain value; the environment is read at every call. Calls from several
// threads at once are safe (each write is one rename) but the last one wins.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/desktop_entry.h"
#include "shell/result.h"

namespace shell {

class Autostart {
 public:
  Autostart(std::string identifier, std::string app_name, std::filesystem::path executable,
            std::vector<std::string> args = {});

  Status enable() const;
  Status disable() const;  // succeeds when there is no entry
  Result<bool> is_enabled() const;
  Result<std::filesystem::path> entry_path() const;
  // The file's text (for tests and diagnostics).
  std::string desktop_entry() const;

 private:
  DesktopEntry entry() const;

  std::string identifier_;
  std::string app_name_;
  std::filesystem::path executable_;
  std::vector<std::string> args_;
};

}  // namespace shell
