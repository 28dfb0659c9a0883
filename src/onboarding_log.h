// onboarding_log: one-line diagnostic records of the onboarding, lifecycle and
// permission steps, all under the log target "onboarding" and in the form
// "[onboarding] {step}: {message}" (the web UI writes the same form to its console).
//
// Any thread may call these; they never fail, and a line is formatted only when its
// level is enabled.
#pragma once

#include <string_view>

namespace onboarding_log {

void info(std::string_view step, std::string_view message);
void warn(std::string_view step, std::string_view message);
void error(std::string_view step, std::string_view message);

// "[onboarding] {step}: lifecycle onboarding_complete={} accessibility={} tray={}" at
// debug level.
void log_lifecycle_payload(std::string_view step, bool onboarding_complete,
                           std::string_view accessibility, std::string_view tray_state);

// "[onboarding] {step}: accessibility os_granted={} db_previous={} db_mapped={}", then
// "[onboarding] {step}: current_exe={}" when the running executable's path is known.
void log_a11y_sync(std::string_view step, bool os_granted, std::string_view db_previous,
                   std::string_view db_mapped);

}  // namespace onboarding_log
