#include "onboarding_log.h"

#include <filesystem>
#include <system_error>

#include "util/log.h"

namespace onboarding_log {
namespace {

spdlog::logger& log() {
  return util::logger("onboarding");
}

void line(spdlog::level::level_enum level, std::string_view step, std::string_view message) {
  auto& l = log();
  if (!l.should_log(level))
    return;
  l.log(level, "[onboarding] {}: {}", step, message);
}

}  // namespace

void info(std::string_view step, std::string_view message) {
  line(spdlog::level::info, step, message);
}

void warn(std::string_view step, std::string_view message) {
  line(spdlog::level::warn, step, message);
}

void error(std::string_view step, std::string_view message) {
  line(spdlog::level::err, step, message);
}

void log_lifecycle_payload(std::string_view step, bool onboarding_complete,
                           std::string_view accessibility, std::string_view tray_state) {
  auto& l = log();
  if (!l.should_log(spdlog::level::debug))
    return;
  l.debug("[onboarding] {}: lifecycle onboarding_complete={} accessibility={} tray={}", step,
          onboarding_complete, accessibility, tray_state);
}

void log_a11y_sync(std::string_view step, bool os_granted, std::string_view db_previous,
                   std::string_view db_mapped) {
  auto& l = log();
  if (!l.should_log(spdlog::level::info))
    return;
  l.info("[onboarding] {}: accessibility os_granted={} db_previous={} db_mapped={}", step,
         os_granted, db_previous, db_mapped);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec)
    l.info("[onboarding] {}: current_exe={}", step, exe.string());
}

}  // namespace onboarding_log
