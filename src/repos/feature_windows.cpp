#include "repos/feature_windows.h"

#include <string>

namespace repos::features {
namespace {

db::DbResult<std::vector<double>> collect_doubles(db::Statement& stmt, int column) {
  std::vector<double> out;
  UTIL_TRY_VOID(db::for_each_row(stmt, [&](const db::Row& row) -> db::DbResult<void> {
    UTIL_TRY(auto v, row.get_double(column));
    out.push_back(v);
    return {};
  }));
  return out;
}

}  // namespace

db::DbResult<std::vector<double>> active_feature_values_in_window(
    db::Connection& conn, pipeline::FeatureKind feature, int64_t start, int64_t end,
    std::optional<int32_t> hour, std::optional<std::pair<int32_t, int32_t>> working_hours) {
  // The column name comes from the fixed feature table, never from outside input;
  // the hour range is two integers written as decimals.
  const std::string column{pipeline::feature_name(feature)};
  std::string sql = "SELECT " + column +
                    " FROM features WHERE active = 1 AND minute_start_utc BETWEEN ?1 AND ?2 AND " +
                    column + " IS NOT NULL";
  if (hour) {
    sql += " AND hour_of_day = ?3";
  } else if (working_hours) {
    sql += " AND hour_of_day >= " + std::to_string(working_hours->first) +
           " AND hour_of_day <= " + std::to_string(working_hours->second);
  }
  auto stmt = hour ? db::prepare_bound(conn, sql, start, end, *hour)
                   : db::prepare_bound(conn, sql, start, end);
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  return collect_doubles(*stmt, 0);
}

db::DbResult<std::vector<double>> fuel_raw_samples_for_hour(db::Connection& conn, int32_t hour,
                                                            int64_t start, int64_t end) {
  UTIL_TRY(auto stmt,
           db::prepare_bound(
               conn,
               "SELECT c.fuel_raw FROM composite c JOIN features f ON f.minute_start_utc = "
               "c.minute_start_utc WHERE f.active = 1 AND f.hour_of_day = ?1 "
               "AND f.minute_start_utc BETWEEN ?2 AND ?3",
               hour, start, end));
  return collect_doubles(stmt, 0);
}

db::DbResult<std::vector<ActiveMinute>> active_minutes_in_window(db::Connection& conn,
                                                                 int64_t start, int64_t end) {
  UTIL_TRY(auto stmt, db::prepare_bound(conn,
                                        "SELECT hour_of_day, backspace_rate, median_iki, cv_iki, "
                                        "log_jerk, dc_per_click, idle_ratio FROM features WHERE "
                                        "active = 1 AND minute_start_utc BETWEEN ?1 AND ?2",
                                        start, end));
  std::vector<ActiveMinute> out;
  UTIL_TRY_VOID(db::for_each_row(stmt, [&](const db::Row& row) -> db::DbResult<void> {
    ActiveMinute m;
    UTIL_TRY(m.hour_of_day, row.get_int64(0));
    for (std::size_t i = 0; i < pipeline::kFeatureCount; ++i) {
      UTIL_TRY(m.values[i], row.get_optional_double(static_cast<int>(i) + 1));
    }
    out.push_back(m);
    return {};
  }));
  return out;
}

db::DbResult<std::vector<std::pair<int64_t, double>>> fuel_raw_samples_in_window(
    db::Connection& conn, int64_t start, int64_t end) {
  auto stmt = conn.prepare(
      "SELECT f.hour_of_day, c.fuel_raw FROM composite c JOIN features f ON f.minute_start_utc = "
      "c.minute_start_utc WHERE f.active = 1 AND f.minute_start_utc BETWEEN ?1 AND ?2");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  UTIL_TRY_VOID(db::bind_all(*stmt, start, end));
  std::vector<std::pair<int64_t, double>> out;
  UTIL_TRY_VOID(db::for_each_row(*stmt, [&](const db::Row& row) -> db::DbResult<void> {
    UTIL_TRY(auto hour, row.get_int64(0));
    UTIL_TRY(auto fuel, row.get_double(1));
    out.emplace_back(hour, fuel);
    return {};
  }));
  return out;
}

}  // namespace repos::features
