// The feature-minute store: one `features` row per stored minute, written together
// with its sync outbox entry in one transaction, and the check whether a minute is
// already stored.
//
// The functions that take the AppDb lock it themselves, each for its own statement
// or transaction; call them without holding it. Those that take a Connection run
// under a lock the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/app_db.h"

namespace repos::features {

// Whether a features row exists for the minute starting at `minute_start_utc`.
db::DbResult<bool> minute_exists(db::AppDb& db, int64_t minute_start_utc);
db::DbResult<bool> minute_exists(db::Connection& conn, int64_t minute_start_utc);

// Stores the minute with the local hour, weekday (Monday = 0) and UTC offset in force
// now, and queues its wire form (carrying `device_id`) in the outbox, all or nothing.
// Returns the new row's id. A minute that is already stored fails on the unique
// constraint and writes nothing.
db::DbResult<std::string> insert_feature_minute(
    db::AppDb& db, std::string_view device_id, int64_t minute_start_utc, int32_t active,
    std::optional<double> backspace_rate, std::optional<double> median_iki,
    std::optional<double> cv_iki, std::optional<double> log_jerk,
    std::optional<double> dc_per_click, std::optional<double> idle_ratio);
db::DbResult<std::string> insert_feature_minute(
    db::Connection& conn, std::string_view device_id, int64_t minute_start_utc, int32_t active,
    std::optional<double> backspace_rate, std::optional<double> median_iki,
    std::optional<double> cv_iki, std::optional<double> log_jerk,
    std::optional<double> dc_per_click, std::optional<double> idle_ratio);

}  // namespace repos::features
