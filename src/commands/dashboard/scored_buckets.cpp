#include "commands/dashboard/scored_buckets.h"

#include <cmath>

#include "commands/data_inspector/load_score.h"

namespace commands::dashboard {
namespace {

constexpr const char* kScoredBucketsSql =
    "SELECT f.minute_start_utc, f.utc_offset_minutes, f.hour_of_day,\n"
    "                f.backspace_rate, f.median_iki, f.cv_iki,\n"
    "                c.fuel_smoothed, c.confidence\n"
    "         FROM features f\n"
    "         JOIN composite c ON c.minute_start_utc = f.minute_start_utc\n"
    "         WHERE f.active = 1\n"
    "           AND f.minute_start_utc BETWEEN ?1 AND ?2\n"
    "         ORDER BY f.minute_start_utc ASC";

db::DbResult<ScoredBucket> read_bucket(const db::Row& r) {
  ScoredBucket b;
  UTIL_TRY(b.minute_start_utc, r.get_int64(0));
  UTIL_TRY(b.utc_offset_minutes, r.get_int32(1));
  UTIL_TRY(b.hour_of_day, r.get_int32(2));
  UTIL_TRY(b.backspace_rate, r.get_optional_double(3));
  UTIL_TRY(b.median_iki, r.get_optional_double(4));
  UTIL_TRY(b.cv_iki, r.get_optional_double(5));
  UTIL_TRY(b.fuel_smoothed, r.get_double(6));
  UTIL_TRY(b.confidence, r.get_double(7));
  // One decimal, half away from zero.
  b.load_score =
      std::round(data_inspector::cognitive_load_score_from_fuel(b.fuel_smoothed) * 10.0) / 10.0;
  return b;
}

}  // namespace

db::DbResult<std::vector<ScoredBucket>> query_scored_buckets(db::Connection& conn, int64_t start,
                                                             int64_t end) {
  if (end < start) {
    return std::vector<ScoredBucket>{};
  }
  UTIL_TRY(auto stmt, db::prepare_bound(conn, kScoredBucketsSql, start, end));
  std::vector<ScoredBucket> out;
  UTIL_TRY_VOID(db::for_each_row(stmt, [&](const db::Row& row) -> db::DbResult<void> {
    UTIL_TRY(auto bucket, read_bucket(row));
    out.push_back(std::move(bucket));
    return {};
  }));
  return out;
}

}  // namespace commands::dashboard
