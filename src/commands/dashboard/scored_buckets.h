// ScoredBucket and query_scored_buckets: the scored active minutes of a time
// window, as the timeline and the load history read them.
//
// The query runs on a connection whose AppDb lock the caller already holds; it
// never locks. ScoredBucket is a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "db/connection.h"

namespace commands::dashboard {

struct ScoredBucket {
  int64_t minute_start_utc = 0;
  int32_t utc_offset_minutes = 0;  // the local offset stored with the minute
  int32_t hour_of_day = 0;         // the local hour stored with the minute
  std::optional<double> backspace_rate;
  std::optional<double> median_iki;  // micro-seconds
  std::optional<double> cv_iki;
  double fuel_smoothed = 0.0;
  double load_score = 0.0;  // load score of fuel_smoothed, one decimal
  double confidence = 0.0;

  bool operator==(const ScoredBucket&) const = default;
};

// Active minutes with a composite row and minute_start_utc in [start, end], oldest
// first. End before start gives an empty list without touching the database. The
// first unreadable row fails the whole query; no partial list.
db::DbResult<std::vector<ScoredBucket>> query_scored_buckets(db::Connection& conn, int64_t start,
                                                             int64_t end);

}  // namespace commands::dashboard
