#include "pipeline/stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace pipeline::stats {
namespace {

// A strict weak order even when a NaN slips in (inf - inf in a deviation): NaNs
// sort after every number instead of making the sort undefined.
bool less_nan_last(double a, double b) {
  if (std::isnan(a)) {
    return false;
  }
  return std::isnan(b) || a < b;
}

}  // namespace

std::optional<double> median(std::vector<double> values) {
  if (values.empty()) {
    return std::nullopt;
  }
  const std::size_t n = values.size();
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
  std::nth_element(values.begin(), mid, values.end(), less_nan_last);
  const double upper = *mid;
  if (n % 2 == 1) {
    return upper;
  }
  // After nth_element every element before mid is not greater than it, so the
  // lower middle element is the largest of that half.
  const double lower = *std::max_element(values.begin(), mid, less_nan_last);
  return (lower + upper) * 0.5;
}

std::optional<double> median_absolute_deviation(const std::vector<double>& values, double centre) {
  std::vector<double> deviations;
  deviations.reserve(values.size());
  for (double v : values) {
    deviations.push_back(std::fabs(v - centre));
  }
  return median(std::move(deviations));
}

double robust_sigma(double mad) {
  const double scaled = mad * kMadToSigma;
  // std::max(NaN, floor) would keep the NaN; the floor has to hold for it too.
  if (std::isnan(scaled) || scaled < kSigmaFloor) {
    return kSigmaFloor;
  }
  return scaled;
}

std::optional<double> trimmed_mean_10(std::vector<double> values) {
  if (values.empty()) {
    return std::nullopt;
  }
  std::sort(values.begin(), values.end(), less_nan_last);
  const std::size_t n = values.size();
  const std::size_t k = n / 10;  // floor(0.1 * n) without a floating-point product
  double sum = 0.0;
  for (std::size_t i = k; i < n - k; ++i) {
    sum += values[i];
  }
  return sum / static_cast<double>(n - 2 * k);
}

}  // namespace pipeline::stats
