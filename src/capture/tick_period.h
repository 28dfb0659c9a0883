// The capture tick's period: 60 s. A test build (BRIMCAST_TEST_HOOKS) may shorten it
// through BRIMCAST_TEST_TICK_MS so a harness sees minutes stored and scored without
// waiting minutes; a release build has no such seam and always ticks every 60 s.
//
// Reads the environment at each call; safe from any thread while nothing changes it.
#pragma once

#include <chrono>

namespace capture {

inline constexpr std::chrono::seconds kTickPeriod{60};

std::chrono::steady_clock::duration tick_period();

}  // namespace capture
