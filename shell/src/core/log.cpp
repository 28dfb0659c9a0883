#include "core/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace shell::detail {

spdlog::logger& log() {
  if (auto existing = spdlog::get("shell")) {
    return *existing;
  }
  try {
    return *spdlog::stderr_color_mt("shell");
  } catch (const spdlog::spdlog_ex&) {
    return *spdlog::get("shell");
  }
}

}  // namespace shell::detail
