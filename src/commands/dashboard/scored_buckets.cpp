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
  auto minute = r.get_int64(0);
  if (!minute) {
    return util::unexpected(std::move(minute).error());
  }
  b.minute_start_utc = *minute;
  auto offset = r.get_int32(1);
  if (!offset) {
    return util::unexpected(std::move(offset).error());
  }
  b.utc_offset_minutes = *offset;
  auto hour = r.get_int32(2);
  if (!hour) {
    return util::unexpected(std::move(hour).error());
  }
  b.hour_of_day = *hour;
  std::optional<double>* features[] = {&b.backspace_rate, &b.median_iki, &b.cv_iki};
  for (int i = 0; i < 3; ++i) {
    auto v = r.get_optional_double(3 + i);
    if (!v) {
      return util::unexpected(std::move(v).error());
    }
    *features[i] = *v;
  }
  auto fuel = r.get_double(6);
  if (!fuel) {
    return util::unexpected(std::move(fuel).error());
  }
  b.fuel_smoothed = *fuel;
  auto confidence = r.get_double(7);
  if (!confidence) {
    return util::unexpected(std::move(confidence).error());
  }
  b.confidence = *confidence;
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
  auto stmt = conn.prepare(kScoredBucketsSql);
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (auto r = stmt->bind(1, start); !r) {
    return util::unexpected(std::move(r).error());
  }
  if (auto r = stmt->bind(2, end); !r) {
    return util::unexpected(std::move(r).error());
  }
  std::vector<ScoredBucket> out;
  for (;;) {
    auto row = stmt->next();
    if (!row) {
      return util::unexpected(std::move(row).error());
    }
    if (!row->has_value()) {
      return out;
    }
    auto bucket = read_bucket(**row);
    if (!bucket) {
      return util::unexpected(std::move(bucket).error());
    }
    out.push_back(std::move(*bucket));
  }
}

}  // namespace commands::dashboard
