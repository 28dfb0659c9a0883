// The dashboard state: the one record the UI draws the dashboard from (gauge,
// comparison with the usual fuel at this hour, four vitals with their deltas, the
// model line, sync status, founder e-mail), built afresh from the store on every
// request and pushed to all windows as "app://dashboard-updated" after each stored
// minute.
//
// Thread-safe: the build takes the AppDb lock for all its reads at once (after
// ensure_installed_at_utc, which locks by itself). Functions taking a Connection run
// under a lock their caller holds.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/dashboard/emitter.h"
#include "db/app_db.h"
#include "db/connection.h"
#include "util/result.h"

namespace commands::dashboard {

inline constexpr std::string_view kDashboardUpdatedEvent = "app://dashboard-updated";
inline constexpr std::string_view kInstalledAtKey = "installed_at_utc";
// Journey days before the gauge and the deltas unlock.
inline constexpr int32_t kUnlockJourneyDay = 14;
// Journey days during which the vitals are still collecting.
inline constexpr int32_t kCollectingDays = 2;

struct VitalMetricDto {
  double value = 0;
  std::string unit;
  std::optional<std::string> delta;       // e.g. "+12% vs typical"
  std::optional<std::string> delta_kind;  // "good", "bad" or "neutral"
  friend bool operator==(const VitalMetricDto&, const VitalMetricDto&) = default;
};

struct VitalsDto {
  bool collecting = true;
  VitalMetricDto typing_rhythm;
  VitalMetricDto click_precision;
  VitalMetricDto typing_speed;
  VitalMetricDto correction_rate;
  friend bool operator==(const VitalsDto&, const VitalsDto&) = default;
};

struct ChartModelPointDto {
  std::string x;
  double y = 0;
  friend bool operator==(const ChartModelPointDto&, const ChartModelPointDto&) = default;
};

struct DashboardState {
  std::string device_id;
  int64_t installed_at_utc = 0;
  int32_t journey_day = 0;
  bool gauge_locked = true;
  std::string gauge_state;
  int32_t fuel_value = 4;
  std::string fuel_comparison;
  std::string fuel_comparison_copy;
  double confidence = 0;
  VitalsDto vitals;
  bool chart_empty = true;
  std::vector<ChartModelPointDto> model_line;
  std::string sync_status;
  std::optional<int64_t> last_sync_success_at_utc;
  std::optional<std::string> founder_email;
};

// The averages of the 60 newest active minutes. An average over only NULLs is
// absent (the record shows it as 0 and never as a measured value).
struct RecentAverages {
  std::optional<double> median_iki;
  std::optional<double> cv_iki;
  std::optional<double> dc_per_click;
  std::optional<double> backspace_rate;
  int32_t count = 0;
};

// The JSON records with the UI's camelCase keys, in the record's order.
nlohmann::ordered_json to_json(const VitalMetricDto& m);
nlohmann::ordered_json to_json(const VitalsDto& v);
nlohmann::ordered_json to_json(const ChartModelPointDto& p);
nlohmann::ordered_json to_json(const DashboardState& s);

// Rounds half away from zero to one decimal.
double round1(double v);

// Characters per minute of a median inter-key interval in micro-seconds, clamped to
// 100-420 and rounded; none unless the interval is finite and above 0.
std::optional<double> typing_speed_cpm(double median_iki_us);

// ("+12% vs typical", kind) of value against baseline; none when |baseline| < 1e-9.
// The kind is "neutral" under 0.5%, else "bad" above and "good" below (for the
// vitals where a higher value is worse).
std::optional<std::pair<std::string, std::string>> pct_delta(double value, double baseline);

// The stored install time, or now stored as the install time when there is none.
// A stored text that is not a signed decimal fails with the parse error's text.
util::Result<int64_t, std::string> ensure_installed_at_utc(db::AppDb& db);

// ("unknown" | "near" | "above" | "below", the sentence) comparing the level of the
// current fuel with the usual fuel of this local hour.
db::DbResult<std::pair<std::string, std::string>> compare_fuel_to_usual_time_of_day(
    db::Connection& conn, std::optional<double> current_fuel, int32_t hour);

db::DbResult<VitalsDto> vitals_from_features(db::Connection& conn, const RecentAverages& averages,
                                             int32_t hour, int32_t journey_day,
                                             bool deltas_enabled);

// The averages of the 60 newest active minutes.
db::DbResult<RecentAverages> recent_averages(db::Connection& conn);

util::Result<DashboardState, std::string> build_dashboard_state(db::AppDb& db,
                                                                std::string_view device_id);

// The command: the device id from device.json in the configuration folder (created
// on first use), then the build.
util::Result<DashboardState, std::string> get_dashboard_state(
    db::AppDb& db, const std::filesystem::path& config_dir);

// Builds the state and sends it to all windows as "app://dashboard-updated".
util::Result<void, std::string> emit_dashboard_updated(Emitter& emitter, db::AppDb& db,
                                                       std::string_view device_id);

}  // namespace commands::dashboard
