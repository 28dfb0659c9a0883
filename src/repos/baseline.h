// The baseline tables: per-feature statistics per local hour (`baseline`), over
// the working hours (`baseline_global`), and the typical raw fuel per local hour
// (`baseline_curve`). Rows are only inserted or replaced here.
//
// Every function takes a connection whose AppDb lock the caller already holds (the
// scoring run, the dashboard's read); none of them locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "repos/baseline_stats.h"

namespace repos::baseline {

// The statistics of a list of values: none for fewer than 5; otherwise the
// median, the median absolute deviation and max(1.4826 mad, 0.01).
std::optional<BaselineStats> compute_stats(std::vector<double> values);

// Computes the statistics of `values` and stores them under (feature, hour) in
// `baseline`, or under the feature in `baseline_global` without an hour. With
// fewer than 5 values nothing is written and the existing row stays.
db::DbResult<void> upsert_stats(db::Connection& conn, std::string_view feature_name,
                                std::optional<int32_t> hour, std::vector<double> values,
                                int64_t now);

// Stores statistics already computed (see compute_stats).
db::DbResult<void> write_stats(db::Connection& conn, std::string_view feature_name,
                               std::optional<int32_t> hour, const BaselineStats& stats,
                               int64_t now);

db::DbResult<std::optional<BaselineStats>> get_bucket(db::Connection& conn,
                                                      std::string_view feature_name, int32_t hour);
db::DbResult<std::optional<BaselineStats>> get_global(db::Connection& conn,
                                                      std::string_view feature_name);

// Every curve row as (hour, fuel_median), hours ascending.
db::DbResult<std::vector<std::pair<int32_t, double>>> load_curve(db::Connection& conn);
db::DbResult<void> upsert_curve_hour(db::Connection& conn, int32_t hour, double fuel_median,
                                     int64_t now);

// The smallest n_samples over the hour's `baseline` rows; 0 when it has none.
db::DbResult<int32_t> min_n_samples_for_hour(db::Connection& conn, int32_t hour);

}  // namespace repos::baseline
