// Window queries over the stored feature minutes that the baseline recomputation
// reads: the values of one feature in a time window (optionally one local hour or
// a range of working hours), the raw fuel of the scored minutes of an hour, and
// one pass over every active minute of a window with all six features.
//
// Every function takes a connection whose AppDb lock the caller already holds;
// none of them locks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "pipeline/feature_kind.h"

namespace repos::features {

// Non-NULL values of the feature in active minutes with minute_start_utc in
// [start, end]; with an hour only that local hour, otherwise with a range only the
// hours from range.first to range.second (both inclusive). No particular order.
db::DbResult<std::vector<double>> active_feature_values_in_window(
    db::Connection& conn, pipeline::FeatureKind feature, int64_t start, int64_t end,
    std::optional<int32_t> hour, std::optional<std::pair<int32_t, int32_t>> working_hours);

// fuel_raw of the scored active minutes of local hour `hour` in [start, end].
db::DbResult<std::vector<double>> fuel_raw_samples_for_hour(db::Connection& conn, int32_t hour,
                                                            int64_t start, int64_t end);

// One active minute of a window: its local hour and the six features in order.
struct ActiveMinute {
  int64_t hour_of_day = 0;
  std::array<std::optional<double>, pipeline::kFeatureCount> values;
};

// Every active minute in [start, end], one statement, no particular order.
db::DbResult<std::vector<ActiveMinute>> active_minutes_in_window(db::Connection& conn,
                                                                 int64_t start, int64_t end);

// (hour_of_day, fuel_raw) of every scored active minute in [start, end], one
// statement, no particular order.
db::DbResult<std::vector<std::pair<int64_t, double>>> fuel_raw_samples_in_window(
    db::Connection& conn, int64_t start, int64_t end);

}  // namespace repos::features
