#include "pipeline/composite.h"

#include <algorithm>
#include <cmath>

#include "pipeline/saturating.h"
#include "pipeline/stats.h"

namespace pipeline::composite {
namespace {

double z_of(const ZScores& z, FeatureKind k) {
  auto it = z.find(k);
  return it == z.end() ? 0.0 : it->second;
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

}  // namespace pipeline::composite
