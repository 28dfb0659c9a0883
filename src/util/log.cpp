#include "util/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <string>

namespace util {

spdlog::logger& logger(std::string_view target) {
  std::string name(target);
  if (auto existing = spdlog::get(name)) {
    return *existing;
  }
  try {
    auto created = spdlog::stderr_color_mt(name);
    return *created;
  } catch (const spdlog::spdlog_ex&) {
    // Another thread registered it between the lookup and the creation.
    return *spdlog::get(name);
  }
}

}  // namespace util
