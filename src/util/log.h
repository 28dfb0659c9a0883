// Logging facade: one named logger per module path ("capture", "sync worker",
// "onboarding", ...) over spdlog. Where lines go is decided once at start-up;
// by default they go to standard error.
//
// Thread-safe: loggers are created once under spdlog's registry lock and the
// returned reference stays valid for the life of the process.
#pragma once

#include <spdlog/spdlog.h>

#include <string_view>

namespace util {

spdlog::logger& logger(std::string_view target);

}  // namespace util
