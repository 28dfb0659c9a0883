// The feature log: the newest stored minutes (active and inactive alike) with four
// presentation values each, in the units of the dashboard's vitals; a raw view of
// the feature store.
//
// The command takes the AppDb lock for its one query. The records are plain values.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/app_db.h"
#include "util/result.h"

namespace commands::dashboard {

inline constexpr uint32_t kFeatureLogDefaultLimit = 40;
inline constexpr uint32_t kFeatureLogMaxLimit = 500;

struct FeatureLogRow {
  int64_t minute_start_utc = 0;
  bool active = false;
  std::optional<double> typing_rhythm;
  std::optional<double> click_precision;
  std::optional<double> typing_speed;
  std::optional<double> correction_rate;
  bool operator==(const FeatureLogRow&) const = default;
};

nlohmann::ordered_json to_json(const FeatureLogRow& r);
nlohmann::ordered_json to_json(const std::vector<FeatureLogRow>& rows);

// Newest minute first: 40 rows without a limit, never more than 500.
util::Result<std::vector<FeatureLogRow>, std::string> get_feature_log(
    db::AppDb& db, std::optional<uint32_t> limit);

}  // namespace commands::dashboard
