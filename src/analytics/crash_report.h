// Crash reports of the native side. An uncaught exception (std::terminate) is sent
// at once, on the dying thread, through the process-wide client. A fatal signal
// cannot safely do anything but write a small marker file; the next start turns the
// marker into a report, or deletes it unsent while analytics are off.
//
// Threading: install_crash_handlers() once, at start-up, before other threads
// depend on it; the handlers then run on whichever thread crashes, on that
// thread's alternate signal stack where it has one (shell::use_alternate_signal_stack,
// which every long-lived thread calls at its start), so a stack overflow leaves
// the marker too.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/capture_client.h"

namespace analytics {

inline constexpr std::string_view kExceptionEvent = "$exception";
// How long the report of an uncaught exception may hold up the end of the process.
inline constexpr std::chrono::milliseconds kLastReportTimeout{std::chrono::seconds(5)};

// An error event for the service: one exception of the given type and message.
Json exception_event(std::string_view distinct_id, std::string_view type, std::string_view message);

// Installs the terminate handler (reports through `client`, then ends the process
// as before) and the fatal-signal handlers (write `marker`, then die of the signal).
// `client` must stay alive until uninstall_crash_handlers() or the process ends.
void install_crash_handlers(CaptureClient* client, std::string distinct_id,
                            const std::filesystem::path& marker);
// Puts back the handlers that were in place before (the client is going away).
void uninstall_crash_handlers();

// The previous run's marker, if any, turned into an event and removed; queued on
// `client` when `send` is true, otherwise only removed. True when a marker was found.
bool hand_over_crash_marker(const std::filesystem::path& marker, CaptureClient& client,
                            std::string_view distinct_id, bool send);

}  // namespace analytics
