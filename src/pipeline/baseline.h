// Robust baselines: when they are due, the hour of a working-hours text, and the
// recomputation of the per-hour and working-hours statistics and of the hourly
// fuel curve from the feature minutes of the last 30 days.
//
// The pure rules are safe from any thread. The database operations take a
// connection whose AppDb lock the caller holds; they never lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "db/connection.h"

namespace pipeline::baseline {

// Least wall-clock time between two recomputations.
inline constexpr int64_t kRecomputeIntervalSeconds = 300;
// The recomputation reads minutes in [now - 30 days, now].
inline constexpr int64_t kWindowSeconds = 2'592'000;
// Values an hour needs before it gets statistics of its own; fewer fall back to
// the values of all hours.
inline constexpr std::size_t kMinBucketValues = 5;
// Working-hours values needed before a global row is written.
inline constexpr std::size_t kMinGlobalValues = 30;

inline constexpr std::string_view kComputedAtKey = "baseline.computed_at_utc";
inline constexpr std::string_view kWorkingHoursStartKey = "working_hours.start";
inline constexpr std::string_view kWorkingHoursEndKey = "working_hours.end";
inline constexpr std::string_view kDefaultWorkingHoursStart = "08:00";
inline constexpr std::string_view kDefaultWorkingHoursEnd = "20:00";

// The hour of an "HH:MM" text: the part before the first ':' as a signed decimal,
// clamped to 0-23; anything unparsable gives 8.
int32_t parse_hour_hhmm(std::string_view text);

// A signed 64-bit decimal (optional sign, digits only); none when unparsable or
// out of range.
std::optional<int64_t> parse_epoch_seconds(std::string_view text);

// Whether a recomputation is due at `now` given the stored stamp text (none when
// the setting is absent). A missing or unparsable stamp is due; so is a stamp in
// the future (the clock was set back), so that recomputation does not stall until
// the clock catches up.
bool recompute_due(std::optional<std::string_view> computed_at, int64_t now);

// Reads "baseline.computed_at_utc" and applies recompute_due. A read error is
// returned.
db::DbResult<bool> should_recompute_baseline(db::Connection& conn, int64_t now);

// Recomputes every baseline row and the fuel curve from the active minutes of
// [now - 30 days, now] in one transaction (any error rolls all of it back), then
// stores `now` as "baseline.computed_at_utc".
//
// Per feature and local hour: the statistics of the hour's values, or of all
// hours' values when the hour has fewer than 5 (a bucket with still fewer keeps
// its old row). Per feature over the working hours: a global row when there are
// at least 30 values. Per hour: the 10 % trimmed mean of the raw fuel of the
// scored minutes, when there is any.
db::DbResult<void> recompute_baseline(db::Connection& conn, int64_t now);

}  // namespace pipeline::baseline
