// Robust statistics of a list of feature values: median, median absolute
// deviation, the robust standard deviation with its floor, and the 10 % trimmed
// mean used for the typical fuel of an hour.
//
// Pure functions on values the caller owns; safe from any thread.
#pragma once

#include <optional>
#include <vector>

namespace pipeline::stats {

// Scale that turns a median absolute deviation into a standard deviation for
// normally distributed data.
inline constexpr double kMadToSigma = 1.4826;
// The smallest robust sigma ever stored or divided by.
inline constexpr double kSigmaFloor = 0.01;

// Median of the values; none for an empty list. An even count averages the two
// middle elements.
std::optional<double> median(std::vector<double> values);

// Median of |value - centre|; none for an empty list.
std::optional<double> median_absolute_deviation(const std::vector<double>& values, double centre);

// max(mad * 1.4826, 0.01), where a NaN product also gives the floor.
double robust_sigma(double mad);

// Mean of the sorted values without the lowest and highest floor(0.1 * n) of them,
// summed in ascending order; none for an empty list.
std::optional<double> trimmed_mean_10(std::vector<double> values);

}  // namespace pipeline::stats
