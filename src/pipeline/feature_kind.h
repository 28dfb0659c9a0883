// FeatureKind: the six per-minute features in their fixed order. The order is the
// column order of `features`, the loop order of the baseline recomputation and the
// row names of `baseline` / `baseline_global`.
//
// Constants only; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace pipeline {

enum class FeatureKind : int {
  BackspaceRate = 0,
  MedianIki = 1,
  CvIki = 2,
  LogJerk = 3,
  DcPerClick = 4,
  IdleRatio = 5,
};

inline constexpr std::size_t kFeatureCount = 6;

inline constexpr std::array<FeatureKind, kFeatureCount> kAllFeatures = {
    FeatureKind::BackspaceRate, FeatureKind::MedianIki,  FeatureKind::CvIki,
    FeatureKind::LogJerk,       FeatureKind::DcPerClick, FeatureKind::IdleRatio,
};

inline constexpr std::array<std::string_view, kFeatureCount> kFeatureNames = {
    "backspace_rate", "median_iki", "cv_iki", "log_jerk", "dc_per_click", "idle_ratio",
};

constexpr std::size_t feature_index(FeatureKind k) {
  return static_cast<std::size_t>(k);
}

// The column and row name of a feature.
constexpr std::string_view feature_name(FeatureKind k) {
  return kFeatureNames[feature_index(k)];
}

// The feature at an index 0-5; none outside.
constexpr std::optional<FeatureKind> feature_at(std::size_t index) {
  if (index >= kFeatureCount) {
    return std::nullopt;
  }
  return kAllFeatures[index];
}

}  // namespace pipeline
