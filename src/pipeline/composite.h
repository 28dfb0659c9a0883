// Composite scoring of one stored minute: robust z-scores of three typing
// features against the hourly and the working-hours baselines, their weighted
// sum, the raw fuel (1-99) derived from the global composite, its exponential
// smoothing over the stored rows, and a confidence from the hour's sample counts.
//
// The pure rules are free functions safe from any thread. The database operations
// take a connection whose AppDb lock the caller holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "db/connection.h"
#include "pipeline/feature_kind.h"
#include "repos/baseline_stats.h"
#include "repos/composite_row.h"

namespace pipeline::composite {

inline constexpr double kWeightBackspaceRate = 0.45;
inline constexpr double kWeightCvIki = 0.30;
inline constexpr double kWeightMedianIki = 0.25;

// Samples a baseline row needs before a z-score is taken against it.
inline constexpr int32_t kMinHourlySamples = 5;
inline constexpr int32_t kMinGlobalSamples = 30;

// Smoothing factor of the newest raw fuel, and the longest gap (seconds) between
// two scored minutes over which the smoothing chain is carried on.
inline constexpr double kSmoothingAlpha = 0.12;
inline constexpr double kSmoothingKeep = 0.88;
inline constexpr int64_t kMaxSmoothingGapSeconds = 1800;

// Sample count of the hour at which the confidence reaches 1.
inline constexpr double kFullConfidenceSamples = 30.0;

// The features that enter the composite, in scoring order.
inline constexpr FeatureKind kScoredFeatures[] = {FeatureKind::BackspaceRate,
                                                  FeatureKind::MedianIki, FeatureKind::CvIki};

using ZScores = std::map<FeatureKind, double>;

// 0.45 z(backspace_rate) + 0.30 z(cv_iki) + 0.25 z(median_iki); a missing entry
// counts as 0, other features are ignored.
double weighted_sum(const ZScores& z);

// (v - median) / sigma_robust when the baseline exists, its sigma is at least
// 0.01 and it has at least `min_samples` values; otherwise 0. Not clamped.
double z_score(double v, const std::optional<repos::baseline::BaselineStats>& baseline,
               int32_t min_samples);

// 100 / (1 + e^z), kept within 1-99. A composite of 0 gives 50.
double fuel_from_composite(double composite_z_global);

// 0.12 fuel_raw + 0.88 prev.fuel_smoothed when the previous scored row lies at
// most 1800 s before `minute`; otherwise the raw fuel (the chain restarts).
double smoothed_fuel(double fuel_raw, int64_t minute,
                     const std::optional<repos::composite::CompositeRow>& prev);

// The smallest sample count of the hour's baseline rows / 30, within 0-1.
double confidence_from_min_samples(int32_t min_n_samples);

// Scores the stored minute `minute` and stores its composite row in a transaction
// of its own. None (and nothing stored) when the minute has no features row, is
// not active, or is already scored. The caller holds the AppDb lock.
db::DbResult<std::optional<repos::composite::CompositeRow>> process_active_minute(
    db::Connection& conn, int64_t minute);

}  // namespace pipeline::composite
