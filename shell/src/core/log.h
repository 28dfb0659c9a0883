// The shell's log target ("shell"), a spdlog logger shared by its back ends.
// Thread-safe like every spdlog logger.
#pragma once

#include <spdlog/spdlog.h>

namespace shell::detail {

spdlog::logger& log();

}  // namespace shell::detail
