// Where the files that come with the executable are, relative to it: the same in
// the build tree (the executable in src/) as under an install prefix (in bin/;
// cmake/install.cmake), so a build runs as it would installed.
//
// Pure functions of the path given.
#pragma once

#include <filesystem>

namespace config {

// The folder the executable's folder is in: the install prefix (the build tree's
// root in a build).
std::filesystem::path install_prefix(const std::filesystem::path& executable);

// The folder of the app's extension of WebKit's web process: lib/brimcast/web-process
// under the install prefix.
std::filesystem::path web_process_extensions(const std::filesystem::path& executable);

}  // namespace config
