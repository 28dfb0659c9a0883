// Local timestamp text for the data inspector: "Jan 5, 2026 9:07:09 AM" in the
// computer's local time zone, with English month names from our own table (never
// the C locale). Instants outside the calendar range give "—".
//
// Safe to call from any thread (the clock decides the offset; SystemClock uses
// localtime_r).
#pragma once

#include <cstdint>
#include <string>

#include "util/clock.h"

namespace util {

std::string format_local_timestamp(int64_t epoch_seconds, const Clock& clock = system_clock());

}  // namespace util
