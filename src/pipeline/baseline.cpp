#include "pipeline/baseline.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "pipeline/feature_kind.h"
#include "pipeline/saturating.h"
#include "pipeline/stats.h"
#include "repos/baseline.h"
#include "repos/feature_windows.h"
#include "repos/settings.h"

namespace pipeline::baseline {
namespace {

// Signed decimal with an optional leading '+' or '-', digits only, no overflow.
template <typename Int>
std::optional<Int> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  Int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const Int digit = static_cast<Int>(c - '0');
    // Accumulate towards the sign so that the most negative value parses too.
    if (__builtin_mul_overflow(value, Int{10}, &value) ||
        (negative ? __builtin_sub_overflow(value, digit, &value)
                  : __builtin_add_overflow(value, digit, &value))) {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace

int32_t parse_hour_hhmm(std::string_view text) {
  const auto colon = text.find(':');
  const std::string_view head = colon == std::string_view::npos ? text : text.substr(0, colon);
  const auto hour = parse_signed<int32_t>(head);
  if (!hour) {
    return 8;
  }
  return std::clamp(*hour, 0, 23);
}

std::optional<int64_t> parse_epoch_seconds(std::string_view text) {
  return parse_signed<int64_t>(text);
}

bool recompute_due(std::optional<std::string_view> computed_at, int64_t now) {
  const int64_t last = computed_at ? parse_epoch_seconds(*computed_at).value_or(0) : 0;
  if (last > now) {
    return true;
  }
  return saturating_sub(now, last) >= kRecomputeIntervalSeconds;
}

namespace {

constexpr int32_t kHours = 24;

db::DbResult<int32_t> working_hour(db::Connection& conn, std::string_view key,
                                   std::string_view fallback) {
  UTIL_TRY(auto value, repos::settings::get_setting_conn(conn, key));
  return parse_hour_hhmm(value ? std::string_view(*value) : fallback);
}

// The per-hour and working-hours rows of one feature from the window's minutes.
db::DbResult<void> recompute_feature(db::Connection& conn, FeatureKind feature,
                                     const std::vector<repos::features::ActiveMinute>& minutes,
                                     int32_t start_hour, int32_t end_hour, int64_t now) {
  const std::size_t index = feature_index(feature);
  const std::string_view name = feature_name(feature);
  std::array<std::vector<double>, kHours> by_hour;
  std::vector<double> all;
  std::vector<double> global;
  for (const auto& m : minutes) {
    const auto& v = m.values[index];
    if (!v) {
      continue;
    }
    all.push_back(*v);
    if (m.hour_of_day >= 0 && m.hour_of_day < kHours) {
      by_hour[static_cast<std::size_t>(m.hour_of_day)].push_back(*v);
    }
    if (m.hour_of_day >= start_hour && m.hour_of_day <= end_hour) {
      global.push_back(*v);
    }
  }

  // Hours with too little data share the all-hours statistics; compute them once.
  std::optional<std::optional<repos::baseline::BaselineStats>> all_hours;
  for (int32_t h = 0; h < kHours; ++h) {
    auto& values = by_hour[static_cast<std::size_t>(h)];
    if (values.size() >= kMinBucketValues) {
      UTIL_TRY_VOID(repos::baseline::upsert_stats(conn, name, h, std::move(values), now));
      continue;
    }
    if (!all_hours) {
      all_hours = repos::baseline::compute_stats(all);
    }
    if (*all_hours) {
      UTIL_TRY_VOID(repos::baseline::write_stats(conn, name, h, **all_hours, now));
    }
  }

  if (global.size() >= kMinGlobalValues) {
    return repos::baseline::upsert_stats(conn, name, std::nullopt, std::move(global), now);
  }
  return {};
}

db::DbResult<void> recompute_curve(db::Connection& conn, int64_t window_start, int64_t now) {
  UTIL_TRY(auto samples, repos::features::fuel_raw_samples_in_window(conn, window_start, now));
  std::array<std::vector<double>, kHours> by_hour;
  for (const auto& [hour, fuel] : samples) {
    if (hour >= 0 && hour < kHours) {
      by_hour[static_cast<std::size_t>(hour)].push_back(fuel);
    }
  }
  for (int32_t h = 0; h < kHours; ++h) {
    const auto mean = stats::trimmed_mean_10(std::move(by_hour[static_cast<std::size_t>(h)]));
    if (!mean) {
      continue;  // no sample: the hour's curve row stays as it was
    }
    UTIL_TRY_VOID(repos::baseline::upsert_curve_hour(conn, h, *mean, now));
  }
  return {};
}

}  // namespace

db::DbResult<bool> should_recompute_baseline(db::Connection& conn, int64_t now) {
  UTIL_TRY(auto stamp, repos::settings::get_setting_conn(conn, kComputedAtKey));
  return recompute_due(stamp ? std::optional<std::string_view>(*stamp) : std::nullopt, now);
}

db::DbResult<void> recompute_baseline(db::Connection& conn, int64_t now) {
  UTIL_TRY(auto start_hour, working_hour(conn, kWorkingHoursStartKey, kDefaultWorkingHoursStart));
  UTIL_TRY(auto end_hour, working_hour(conn, kWorkingHoursEndKey, kDefaultWorkingHoursEnd));
  const int64_t window_start = saturating_sub(now, kWindowSeconds);

  UTIL_TRY(auto tx, db::Transaction::begin(conn));
  // One pass over the window's minutes serves all 6 x 25 buckets; grouping in
  // memory gives the same values as one query per bucket, at a fraction of the cost.
  UTIL_TRY(auto minutes, repos::features::active_minutes_in_window(conn, window_start, now));
  for (FeatureKind feature : kAllFeatures) {
    UTIL_TRY_VOID(recompute_feature(conn, feature, minutes, start_hour, end_hour, now));
  }
  UTIL_TRY_VOID(recompute_curve(conn, window_start, now));
  UTIL_TRY_VOID(tx.commit());
  return repos::settings::set_setting_conn(conn, kComputedAtKey, std::to_string(now));
}

}  // namespace pipeline::baseline
