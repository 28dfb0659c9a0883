#include "commands/dashboard/dashboard_state.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "commands/dashboard/json_optional.h"
#include "commands/dashboard/presentation.h"
#include "repos/baseline.h"
#include "repos/settings.h"

namespace commands::dashboard {

namespace {

// A signed 64-bit decimal: an optional sign, then digits only. The error texts are
// the ones users see when the stored install time is damaged.
util::Result<int64_t, std::string> parse_i64(std::string_view text) {
  if (text.empty()) {
    return util::unexpected(std::string("cannot parse integer from empty string"));
  }
  bool negative = false;
  std::size_t i = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) {
    return util::unexpected(std::string("invalid digit found in string"));
  }
  // Accumulate towards the sign so that the most negative value parses.
  int64_t value = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      return util::unexpected(std::string("invalid digit found in string"));
    }
    const int digit = c - '0';
    if (overflow) {
      continue;
    }
    if (negative) {
      if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
        overflow = true;
      } else {
        value = value * 10 - digit;
      }
    } else {
      if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
        overflow = true;
      } else {
        value = value * 10 + digit;
      }
    }
  }
  if (overflow) {
    return util::unexpected(std::string(negative ? "number too small to fit in target type"
                                                 : "number too large to fit in target type"));
  }
  return value;
}

VitalMetricDto metric(double value, const char* unit) {
  VitalMetricDto m;
  m.value = value;
  m.unit = unit;
  return m;
}

void set_delta(VitalMetricDto& m, std::optional<std::pair<std::string, std::string>> d,
               bool higher_is_better) {
  if (!d) {
    return;
  }
  if (higher_is_better && d->second != "neutral") {
    d->second = d->second == "bad" ? "good" : "bad";
  }
  m.delta = std::move(d->first);
  m.delta_kind = std::move(d->second);
}

double finite_or_zero(double v) {
  return std::isfinite(v) ? v : 0.0;
}

}  // namespace

double round1(double v) {
  return std::round(v * 10.0) / 10.0;
}

std::optional<double> typing_speed_cpm(double median_iki_us) {
  if (!std::isfinite(median_iki_us) || median_iki_us <= 0) {
    return std::nullopt;
  }
  return std::round(std::clamp(60'000'000.0 / median_iki_us, 100.0, 420.0));
}

std::optional<std::pair<std::string, std::string>> pct_delta(double value, double baseline) {
  if (std::abs(baseline) < 1e-9) {
    return std::nullopt;
  }
  const double pct = (value - baseline) / baseline * 100.0;
  std::string text = pct >= 0 ? "+" : "";
  text += fmt::format("{:.0f}", std::round(pct));
  text += "% vs typical";
  std::string kind;
  if (std::abs(pct) < 0.5) {
    kind = "neutral";
  } else {
    kind = pct > 0 ? "bad" : "good";
  }
  return std::make_pair(std::move(text), std::move(kind));
}

util::Result<int64_t, std::string> ensure_installed_at_utc(db::AppDb& db) {
  auto stored = repos::settings::get_setting(db, kInstalledAtKey);
  if (!stored) {
    return util::unexpected(stored.error().to_string());
  }
  if (stored->has_value()) {
    return parse_i64(**stored);
  }
  const int64_t now = db.clock().now_utc();
  auto written = repos::settings::set_setting(db, kInstalledAtKey, std::to_string(now));
  if (!written) {
    return util::unexpected(written.error().to_string());
  }
  return now;
}

db::DbResult<std::pair<std::string, std::string>> compare_fuel_to_usual_time_of_day(
    db::Connection& conn, std::optional<double> current_fuel, int32_t hour) {
  const auto unknown = [] {
    return std::make_pair(std::string("unknown"),
                          std::string("Learning your usual fuel for this time of day"));
  };
  if (!current_fuel) {
    return unknown();
  }
  auto stmt = conn.prepare("SELECT fuel_median FROM baseline_curve WHERE hour_of_day = ?1");
  if (!stmt) {
    return util::unexpected(stmt.error());
  }
  if (auto b = stmt->bind(1, hour); !b) {
    return util::unexpected(b.error());
  }
  auto row = stmt->next();
  if (!row) {
    return util::unexpected(row.error());
  }
  if (!row->has_value()) {
    return unknown();
  }
  auto usual = (*row)->get_double(0);
  if (!usual) {
    return util::unexpected(usual.error());
  }
  const int32_t c = fuel_level(*current_fuel);
  const int32_t u = fuel_level(*usual);
  if (c <= u - 1) {
    return std::make_pair(std::string("below"), std::string("Below usual for this time of day"));
  }
  if (c >= u + 1) {
    return std::make_pair(std::string("above"), std::string("Above usual for this time of day"));
  }
  return std::make_pair(std::string("near"), std::string("Near usual for this time of day"));
}

db::DbResult<VitalsDto> vitals_from_features(db::Connection& conn, const RecentAverages& averages,
                                             int32_t hour, int32_t journey_day,
                                             bool deltas_enabled) {
  VitalsDto v;
  v.typing_rhythm = metric(0, "CV");
  v.click_precision = metric(0, "changes");
  v.typing_speed = metric(0, "cpm");
  v.correction_rate = metric(0, "%");
  if (journey_day < kCollectingDays || averages.count == 0) {
    v.collecting = true;
    return v;
  }
  v.collecting = false;
  const auto avg = [](const std::optional<double>& a) { return finite_or_zero(a.value_or(0.0)); };
  v.typing_rhythm.value = round1(avg(averages.cv_iki));
  v.click_precision.value = round1(avg(averages.dc_per_click));
  v.typing_speed.value = typing_speed_cpm(averages.median_iki.value_or(0.0)).value_or(0.0);
  v.correction_rate.value = round1(avg(averages.backspace_rate) * 100.0);
  if (!deltas_enabled) {
    return v;
  }
  using repos::baseline::get_bucket;
  auto cv = get_bucket(conn, "cv_iki", hour);
  if (!cv) {
    return util::unexpected(cv.error());
  }
  auto iki = get_bucket(conn, "median_iki", hour);
  if (!iki) {
    return util::unexpected(iki.error());
  }
  auto dc = get_bucket(conn, "dc_per_click", hour);
  if (!dc) {
    return util::unexpected(dc.error());
  }
  auto bs = get_bucket(conn, "backspace_rate", hour);
  if (!bs) {
    return util::unexpected(bs.error());
  }
  // A metric with nothing measured in the recent minutes (only pointer minutes give
  // no typing values) shows no delta: its 0 is not a measurement.
  const auto median = [](const auto& bucket) -> std::optional<double> {
    if (!bucket->has_value() || !std::isfinite((*bucket)->median)) {
      return std::nullopt;
    }
    return (*bucket)->median;
  };
  if (auto m = median(cv); m && averages.cv_iki) {
    set_delta(v.typing_rhythm, pct_delta(v.typing_rhythm.value, round1(*m)), false);
  }
  if (auto m = median(dc); m && averages.dc_per_click) {
    set_delta(v.click_precision, pct_delta(v.click_precision.value, round1(*m)), false);
  }
  // A non-positive average interval shows a speed of 0, which was never measured:
  // comparing it would show a -100% that never happened.
  if (auto m = median(iki); m && averages.median_iki && typing_speed_cpm(*averages.median_iki)) {
    if (auto base = typing_speed_cpm(*m)) {
      set_delta(v.typing_speed, pct_delta(v.typing_speed.value, *base), true);
    }
  }
  if (auto m = median(bs); m && averages.backspace_rate) {
    set_delta(v.correction_rate, pct_delta(v.correction_rate.value, round1(*m * 100.0)), false);
  }
  return v;
}

db::DbResult<RecentAverages> recent_averages(db::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT AVG(median_iki), AVG(cv_iki), AVG(dc_per_click), AVG(backspace_rate), COUNT(*)\n"
      "         FROM (\n"
      "           SELECT median_iki, cv_iki, dc_per_click, backspace_rate\n"
      "           FROM features\n"
      "           WHERE active = 1\n"
      "           ORDER BY minute_start_utc DESC\n"
      "           LIMIT ?1\n"
      "         )");
  if (!stmt) {
    return util::unexpected(stmt.error());
  }
  if (auto b = stmt->bind(1, int64_t{60}); !b) {
    return util::unexpected(b.error());
  }
  auto row = stmt->next();
  if (!row) {
    return util::unexpected(row.error());
  }
  if (!row->has_value()) {
    return util::unexpected(db::DbError::no_row());
  }
  RecentAverages a;
  std::optional<double>* fields[] = {&a.median_iki, &a.cv_iki, &a.dc_per_click, &a.backspace_rate};
  for (int i = 0; i < 4; ++i) {
    auto v = (*row)->get_optional_double(i);
    if (!v) {
      return util::unexpected(v.error());
    }
    *fields[i] = *v;
  }
  auto count = (*row)->get_int32(4);
  if (!count) {
    return util::unexpected(count.error());
  }
  a.count = *count;
  return a;
}

nlohmann::ordered_json to_json(const VitalMetricDto& m) {
  nlohmann::ordered_json j;
  j["value"] = m.value;
  j["unit"] = m.unit;
  j["delta"] = or_null(m.delta);
  j["deltaKind"] = or_null(m.delta_kind);
  return j;
}

nlohmann::ordered_json to_json(const VitalsDto& v) {
  nlohmann::ordered_json j;
  j["collecting"] = v.collecting;
  j["typingRhythm"] = to_json(v.typing_rhythm);
  j["clickPrecision"] = to_json(v.click_precision);
  j["typingSpeed"] = to_json(v.typing_speed);
  j["correctionRate"] = to_json(v.correction_rate);
  return j;
}

nlohmann::ordered_json to_json(const ChartModelPointDto& p) {
  nlohmann::ordered_json j;
  j["x"] = p.x;
  j["y"] = p.y;
  return j;
}

nlohmann::ordered_json to_json(const DashboardState& s) {
  nlohmann::ordered_json j;
  j["deviceId"] = s.device_id;
  j["installedAtUtc"] = s.installed_at_utc;
  j["journeyDay"] = s.journey_day;
  j["gaugeLocked"] = s.gauge_locked;
  j["gaugeState"] = s.gauge_state;
  j["fuelValue"] = s.fuel_value;
  j["fuelComparison"] = s.fuel_comparison;
  j["fuelComparisonCopy"] = s.fuel_comparison_copy;
  j["confidence"] = s.confidence;
  j["vitals"] = to_json(s.vitals);
  j["chartEmpty"] = s.chart_empty;
  nlohmann::ordered_json line = nlohmann::ordered_json::array();
  for (const auto& p : s.model_line) {
    line.push_back(to_json(p));
  }
  j["modelLine"] = std::move(line);
  j["syncStatus"] = s.sync_status;
  j["lastSyncSuccessAtUtc"] = s.last_sync_success_at_utc
                                  ? nlohmann::ordered_json(*s.last_sync_success_at_utc)
                                  : nlohmann::ordered_json(nullptr);
  j["founderEmail"] = or_null(s.founder_email);
  return j;
}

}  // namespace commands::dashboard
