#include "commands/dashboard/feature_log.h"

#include <algorithm>
#include <cmath>

#include "commands/dashboard/dashboard_state.h"
#include "commands/dashboard/json_optional.h"

namespace commands::dashboard {
namespace {

constexpr const char* kFeatureLogSql =
    "SELECT minute_start_utc, active, median_iki, cv_iki, dc_per_click, backspace_rate\n"
    "             FROM features\n"
    "             ORDER BY minute_start_utc DESC\n"
    "             LIMIT ?1";

std::optional<double> finite(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? v : std::nullopt;
}

std::optional<double> tenths(const std::optional<double>& v, double scale) {
  auto x = finite(v);
  return x ? std::optional<double>(round1(*x * scale)) : std::nullopt;
}

db::DbResult<FeatureLogRow> read_row(const db::Row& row) {
  FeatureLogRow r;
  UTIL_TRY(r.minute_start_utc, row.get_int64(0));
  UTIL_TRY(const int64_t active, row.get_int64(1));
  UTIL_TRY(const auto median_iki, row.get_optional_double(2));
  UTIL_TRY(const auto cv_iki, row.get_optional_double(3));
  UTIL_TRY(const auto dc_per_click, row.get_optional_double(4));
  UTIL_TRY(const auto backspace_rate, row.get_optional_double(5));
  r.active = active != 0;
  r.typing_rhythm = tenths(cv_iki, 1.0);
  r.click_precision = tenths(dc_per_click, 1.0);
  r.correction_rate = tenths(backspace_rate, 100.0);
  // An inactive minute has no typing speed, whatever it holds.
  if (const auto iki = finite(median_iki); r.active && iki) {
    r.typing_speed = *iki <= 0 ? 0.0 : typing_speed_cpm(*iki).value_or(0.0);
  }
  return r;
}

}  // namespace

util::Result<std::vector<FeatureLogRow>, std::string> get_feature_log(
    db::AppDb& db, std::optional<uint32_t> limit) {
  const int64_t rows_wanted =
      std::min(limit.value_or(kFeatureLogDefaultLimit), kFeatureLogMaxLimit);
  auto locked = db.lock();
  std::vector<FeatureLogRow> out;
  auto read = [&]() -> db::DbResult<void> {
    UTIL_TRY(auto stmt, db::prepare_bound(locked.conn(), kFeatureLogSql, rows_wanted));
    return db::for_each_row(stmt, [&](const db::Row& row) -> db::DbResult<void> {
      UTIL_TRY(auto r, read_row(row));
      out.push_back(std::move(r));
      return {};
    });
  }();
  if (!read) {
    return util::unexpected(read.error().to_string());
  }
  return out;
}

nlohmann::ordered_json to_json(const FeatureLogRow& r) {
  nlohmann::ordered_json j;
  j["minuteStartUtc"] = r.minute_start_utc;
  j["active"] = r.active;
  j["typingRhythm"] = or_null(r.typing_rhythm);
  j["clickPrecision"] = or_null(r.click_precision);
  j["typingSpeed"] = or_null(r.typing_speed);
  j["correctionRate"] = or_null(r.correction_rate);
  return j;
}

nlohmann::ordered_json to_json(const std::vector<FeatureLogRow>& rows) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& r : rows) {
    a.push_back(to_json(r));
  }
  return a;
}

}  // namespace commands::dashboard
