// CompositeRow: the score of one active minute, one row of `composite`, fields in
// column order.
//
// A plain value; no thread-safety of its own.
#pragma once

#include <cstdint>

namespace repos::composite {

struct CompositeRow {
  int64_t minute_start_utc = 0;     // UTC epoch seconds, a multiple of 60; primary key
  double composite_z = 0.0;         // weighted z against the minute's local-hour baselines
  double composite_z_global = 0.0;  // weighted z against the working-hours baselines
  double confidence = 0.0;          // 0-1, how much baseline data the minute's hour has
  double fuel_raw = 0.0;            // 1-99, from composite_z_global
  double fuel_smoothed = 0.0;       // 1-99, exponentially smoothed fuel_raw

  bool operator==(const CompositeRow&) const = default;
};

}  // namespace repos::composite
