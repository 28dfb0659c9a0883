// The capture tick's period: 60 s. A test build (BRIMCAST_TEST_HOOKS) may shorten it
// through BRIMCAST_TEST_TICK_MS so a harness sees minutes stored and scored without
// waiting minutes; a release build has no such seam and always ticks every 60 s.
//
// A test build may also make every tick a minute of its own through
// BRIMCAST_TEST_TICK_IS_MINUTE=1: test_tick_clock then gives a clock that starts
// at the current minute and moves one minute on at each reading of the UTC time
// (the tick reads it once per minute it finishes), so a harness sees a fresh
// minute at every short tick and a missing minute is one the tick lost. None
// otherwise, and never in a release build.
//
// Reads the environment at each call; safe from any thread while nothing changes it.
#pragma once

#include <chrono>
#include <memory>

#include "util/clock.h"

namespace capture {

inline constexpr std::chrono::seconds kTickPeriod{60};

std::chrono::steady_clock::duration tick_period();

std::shared_ptr<const util::Clock> test_tick_clock();

}  // namespace capture
