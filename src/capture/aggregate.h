// Per-minute feature extraction: one minute of capture events, in buffer order,
// becomes an activity flag and six behavioural features (typing rhythm, correction
// rate, pointer smoothness, click precision, idleness).
//
// Pure functions: they read only the events given, keep nothing between calls and
// cannot fail. Any thread may call them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/capture_event.h"

namespace capture::aggregate {

// The thresholds of the features, in micro-seconds where they are times.
inline constexpr int kMinKeyDowns = 30;
inline constexpr int kMinPointerEvents = 200;
inline constexpr uint64_t kRunBreakUs = 2'000'000;  // a longer gap between key-downs ends a run
inline constexpr uint64_t kJerkWindowUs = 50'000;   // accelerations further apart give no jerk
inline constexpr double kTurnAngleRad = 0.5235987755982988;  // 30 degrees
inline constexpr uint64_t kIdleGapUs = 1'000'000;            // a longer pause counts as idle

// The features of one minute. When `active` is false all six are absent; when it is
// true, backspace_rate and idle_ratio are always present.
struct MinuteFeatures {
  bool active = false;
  std::optional<double> backspace_rate;  // share of key-downs that were Backspace, 0..1
  std::optional<double> median_iki;      // median inter-key interval, micro-seconds
  std::optional<double> cv_iki;          // population std-dev / mean of the intervals
  std::optional<double> log_jerk;        // log10 of the mean pointer jerk (points / s^3)
  std::optional<double> dc_per_click;    // mean direction changes between two clicks
  std::optional<double> idle_ratio;      // share of the event span in pauses over 1 s, 0..1

  friend bool operator==(const MinuteFeatures&, const MinuteFeatures&) = default;
};

MinuteFeatures compute_features(std::span<const CaptureEvent> events);

// The intervals between key-downs (sorted by time) within runs that no gap of more
// than 2 s breaks; micro-seconds, in time order.
std::vector<double> iki_intervals(std::span<const CaptureEvent> events);

// The single features, exposed for the tests; each returns absent where the
// feature has no value for these events.
std::optional<double> median_iki(std::span<const CaptureEvent> events);
std::optional<double> cv_iki(std::span<const CaptureEvent> events);
std::optional<double> log_jerk(std::span<const CaptureEvent> events);
std::optional<double> dc_per_click(std::span<const CaptureEvent> events);
double backspace_rate(std::span<const CaptureEvent> events);
double idle_ratio(std::span<const CaptureEvent> events);

}  // namespace capture::aggregate
