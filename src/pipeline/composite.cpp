#include "pipeline/composite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "pipeline/saturating.h"
#include "pipeline/stats.h"
#include "repos/baseline.h"
#include "repos/composite.h"

namespace pipeline::composite {
namespace {

double z_of(const ZScores& z, FeatureKind k) {
  auto it = z.find(k);
  return it == z.end() ? 0.0 : it->second;
}

// The features row of a minute as the scoring reads it.
struct FeatureMinute {
  int32_t hour_of_day = 0;
  int64_t active = 0;
  std::array<std::optional<double>, kFeatureCount> values;
};

db::DbResult<std::optional<FeatureMinute>> read_feature_minute(db::Connection& conn,
                                                               int64_t minute) {
  UTIL_TRY(auto stmt,
           db::prepare_bound(
               conn,
               "SELECT minute_start_utc, hour_of_day, active, backspace_rate, median_iki, cv_iki, "
               "log_jerk, dc_per_click, idle_ratio FROM features WHERE minute_start_utc = ?1",
               minute));
  UTIL_TRY(auto row, stmt.next());
  if (!row) {
    return std::optional<FeatureMinute>{};
  }
  FeatureMinute out;
  UTIL_TRY(out.hour_of_day, row->get_int32(1));
  UTIL_TRY(out.active, row->get_int64(2));
  for (std::size_t i = 0; i < kFeatureCount; ++i) {
    UTIL_TRY(out.values[i], row->get_optional_double(static_cast<int>(i) + 3));
  }
  return std::optional<FeatureMinute>(out);
}

}  // namespace

double weighted_sum(const ZScores& z) {
  double sum = kWeightBackspaceRate * z_of(z, FeatureKind::BackspaceRate) +
               kWeightCvIki * z_of(z, FeatureKind::CvIki);
  sum += kWeightMedianIki * z_of(z, FeatureKind::MedianIki);
  return sum;
}

double z_score(double v, const std::optional<repos::baseline::BaselineStats>& baseline,
               int32_t min_samples) {
  if (!baseline || !(baseline->sigma_robust >= stats::kSigmaFloor) ||
      baseline->n_samples < min_samples) {
    return 0.0;
  }
  return (v - baseline->median) / baseline->sigma_robust;
}

double fuel_from_composite(double composite_z_global) {
  double fuel = 100.0 / (1.0 + std::exp(composite_z_global));
  if (fuel < 1.0) {
    fuel = 1.0;
  }
  if (fuel > 99.0) {
    fuel = 99.0;
  }
  return fuel;
}

double smoothed_fuel(double fuel_raw, int64_t minute,
                     const std::optional<repos::composite::CompositeRow>& prev) {
  if (prev && saturating_sub(minute, prev->minute_start_utc) <= kMaxSmoothingGapSeconds) {
    return kSmoothingAlpha * fuel_raw + kSmoothingKeep * prev->fuel_smoothed;
  }
  return fuel_raw;
}

double confidence_from_min_samples(int32_t min_n_samples) {
  return std::clamp(static_cast<double>(min_n_samples) / kFullConfidenceSamples, 0.0, 1.0);
}

db::DbResult<std::optional<repos::composite::CompositeRow>> process_active_minute(
    db::Connection& conn, int64_t minute) {
  using Out = std::optional<repos::composite::CompositeRow>;
  // One write transaction from the read of the minute to the score's insert: a
  // writer on another connection that removes the minute meanwhile would leave a
  // score without its minute.
  UTIL_TRY(auto tx, db::Transaction::begin_immediate(conn));
  UTIL_TRY(auto features, read_feature_minute(conn, minute));
  if (!features || features->active != 1) {
    return Out{};
  }
  const FeatureMinute& f = *features;
  UTIL_TRY(auto scored, repos::composite::minute_exists(conn, minute));
  if (scored) {
    return Out{};  // scoring the same minute twice stores nothing
  }

  ZScores hourly;
  ZScores global;
  for (FeatureKind k : kScoredFeatures) {
    const auto& v = f.values[feature_index(k)];
    if (!v) {
      continue;
    }
    UTIL_TRY(auto bucket, repos::baseline::get_bucket(conn, feature_name(k), f.hour_of_day));
    hourly[k] = z_score(*v, bucket, kMinHourlySamples);
    UTIL_TRY(auto all, repos::baseline::get_global(conn, feature_name(k)));
    global[k] = z_score(*v, all, kMinGlobalSamples);
  }

  repos::composite::CompositeRow row;
  row.minute_start_utc = minute;
  row.composite_z = weighted_sum(hourly);
  row.composite_z_global = weighted_sum(global);
  row.fuel_raw = fuel_from_composite(row.composite_z_global);
  UTIL_TRY(auto prev, repos::composite::latest_before(conn, minute));
  row.fuel_smoothed = smoothed_fuel(row.fuel_raw, minute, prev);
  UTIL_TRY(auto min_samples, repos::baseline::min_n_samples_for_hour(conn, f.hour_of_day));
  row.confidence = confidence_from_min_samples(min_samples);

  UTIL_TRY_VOID(repos::composite::insert_minute(conn, row));
  UTIL_TRY_VOID(tx.commit());
  return Out(row);
}

}  // namespace pipeline::composite
