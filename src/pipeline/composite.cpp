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
  auto stmt = conn.prepare(
      "SELECT minute_start_utc, hour_of_day, active, backspace_rate, median_iki, cv_iki, "
      "log_jerk, dc_per_click, idle_ratio FROM features WHERE minute_start_utc = ?1");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (auto r = stmt->bind(1, minute); !r) {
    return util::unexpected(std::move(r).error());
  }
  auto row = stmt->next();
  if (!row) {
    return util::unexpected(std::move(row).error());
  }
  if (!row->has_value()) {
    return std::optional<FeatureMinute>{};
  }
  const db::Row& r = **row;
  FeatureMinute out;
  auto hour = r.get_int32(1);
  if (!hour) {
    return util::unexpected(std::move(hour).error());
  }
  out.hour_of_day = *hour;
  auto active = r.get_int64(2);
  if (!active) {
    return util::unexpected(std::move(active).error());
  }
  out.active = *active;
  for (std::size_t i = 0; i < kFeatureCount; ++i) {
    auto v = r.get_optional_double(static_cast<int>(i) + 3);
    if (!v) {
      return util::unexpected(std::move(v).error());
    }
    out.values[i] = *v;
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
  auto features = read_feature_minute(conn, minute);
  if (!features) {
    return util::unexpected(std::move(features).error());
  }
  if (!features->has_value() || (*features)->active != 1) {
    return Out{};
  }
  const FeatureMinute& f = **features;
  auto scored = repos::composite::minute_exists(conn, minute);
  if (!scored) {
    return util::unexpected(std::move(scored).error());
  }
  if (*scored) {
    return Out{};  // scoring the same minute twice stores nothing
  }

  ZScores hourly;
  ZScores global;
  for (FeatureKind k : kScoredFeatures) {
    const auto& v = f.values[feature_index(k)];
    if (!v) {
      continue;
    }
    auto bucket = repos::baseline::get_bucket(conn, feature_name(k), f.hour_of_day);
    if (!bucket) {
      return util::unexpected(std::move(bucket).error());
    }
    hourly[k] = z_score(*v, *bucket, kMinHourlySamples);
    auto all = repos::baseline::get_global(conn, feature_name(k));
    if (!all) {
      return util::unexpected(std::move(all).error());
    }
    global[k] = z_score(*v, *all, kMinGlobalSamples);
  }

  repos::composite::CompositeRow row;
  row.minute_start_utc = minute;
  row.composite_z = weighted_sum(hourly);
  row.composite_z_global = weighted_sum(global);
  row.fuel_raw = fuel_from_composite(row.composite_z_global);
  auto prev = repos::composite::latest_before(conn, minute);
  if (!prev) {
    return util::unexpected(std::move(prev).error());
  }
  row.fuel_smoothed = smoothed_fuel(row.fuel_raw, minute, *prev);
  auto min_samples = repos::baseline::min_n_samples_for_hour(conn, f.hour_of_day);
  if (!min_samples) {
    return util::unexpected(std::move(min_samples).error());
  }
  row.confidence = confidence_from_min_samples(*min_samples);

  auto tx = db::Transaction::begin(conn);
  if (!tx) {
    return util::unexpected(std::move(tx).error());
  }
  if (auto r = repos::composite::insert_minute(conn, row); !r) {
    return util::unexpected(std::move(r).error());
  }
  if (auto r = tx->commit(); !r) {
    return util::unexpected(std::move(r).error());
  }
  return Out(row);
}

}  // namespace pipeline::composite
