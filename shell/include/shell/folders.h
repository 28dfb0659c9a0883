// The app's folders after the XDG base-directory rules: app data
// $XDG_DATA_HOME/<identifier> (default ~/.local/share), app config
// $XDG_CONFIG_HOME/<identifier> (default ~/.config), Downloads from
// XDG_DOWNLOAD_DIR in $XDG_CONFIG_HOME/user-dirs.dirs (default ~/Downloads),
// the runtime folder $XDG_RUNTIME_DIR. Relative XDG values are ignored, as the
// rules say. The environment is read at every call (GLib caches it; tests
// change HOME and XDG_*). Nothing is created.
//
// Safe from any thread as long as no thread changes the environment.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace shell {

Result<std::filesystem::path> home_dir();
Result<std::filesystem::path> app_data_dir(std::string_view identifier);
Result<std::filesystem::path> app_config_dir(std::string_view identifier);
Result<std::filesystem::path> download_dir();
// Fails when XDG_RUNTIME_DIR is unset, relative or not a folder.
Result<std::filesystem::path> runtime_dir();
// runtime_dir() when that folder belongs to `owner` and has no group or other
// access; else fails saying why ("XDG_RUNTIME_DIR /run/x belongs to another
// account", "XDG_RUNTIME_DIR /run/x is open to other users (mode 755)").
Result<std::filesystem::path> private_runtime_dir(uid_t owner = ::geteuid());

}  // namespace shell
