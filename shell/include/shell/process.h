// The process plugin's pieces: the path of the running executable and the
// exec that replaces the process image for a restart.
//
// Free functions; exec_program does not return on success.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell {

// The running executable (/proc/self/exe), resolved now. Resolve it at start:
// after an update renames a new file over it, the link names the old inode.
Result<std::filesystem::path> current_executable_path();

// execv(path, argv); argv[0] is passed as given. Returns only on failure.
Status exec_program(const std::filesystem::path& path, const std::vector<std::string>& argv);

}  // namespace shell
