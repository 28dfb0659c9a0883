#include "repos/feature_windows.h"

#include <string>

namespace repos::features {
namespace {

db::DbResult<std::vector<double>> collect_doubles(db::Statement& stmt, int column) {
  std::vector<double> out;
  for (;;) {
    auto row = stmt.next();
    if (!row) {
      return util::unexpected(std::move(row).error());
    }
    if (!row->has_value()) {
      return out;
    }
    auto v = (*row)->get_double(column);
    if (!v) {
      return util::unexpected(std::move(v).error());
    }
    out.push_back(*v);
  }
}

db::DbResult<void> bind_window(db::Statement& stmt, int first, int64_t start, int64_t end) {
  if (auto r = stmt.bind(first, start); !r) {
    return r;
  }
  return stmt.bind(first + 1, end);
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
  auto stmt = conn.prepare(sql);
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (auto r = bind_window(*stmt, 1, start, end); !r) {
    return util::unexpected(std::move(r).error());
  }
  if (hour) {
    if (auto r = stmt->bind(3, *hour); !r) {
      return util::unexpected(std::move(r).error());
    }
  }
  return collect_doubles(*stmt, 0);
}

db::DbResult<std::vector<double>> fuel_raw_samples_for_hour(db::Connection& conn, int32_t hour,
                                                            int64_t start, int64_t end) {
  auto stmt = conn.prepare(
      "SELECT c.fuel_raw FROM composite c JOIN features f ON f.minute_start_utc = "
      "c.minute_start_utc WHERE f.active = 1 AND f.hour_of_day = ?1 "
      "AND f.minute_start_utc BETWEEN ?2 AND ?3");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (auto r = stmt->bind(1, hour); !r) {
    return util::unexpected(std::move(r).error());
  }
  if (auto r = bind_window(*stmt, 2, start, end); !r) {
    return util::unexpected(std::move(r).error());
  }
  return collect_doubles(*stmt, 0);
}

db::DbResult<std::vector<ActiveMinute>> active_minutes_in_window(db::Connection& conn,
                                                                 int64_t start, int64_t end) {
  auto stmt = conn.prepare(
      "SELECT hour_of_day, backspace_rate, median_iki, cv_iki, log_jerk, dc_per_click, "
      "idle_ratio FROM features WHERE active = 1 AND minute_start_utc BETWEEN ?1 AND ?2");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (auto r = bind_window(*stmt, 1, start, end); !r) {
    return util::unexpected(std::move(r).error());
  }
  std::vector<ActiveMinute> out;
  for (;;) {
    auto row = stmt->next();
    if (!row) {
      return util::unexpected(std::move(row).error());
    }
    if (!row->has_value()) {
      return out;
    }
    ActiveMinute m;
    auto hour = (*row)->get_int64(0);
    if (!hour) {
      return util::unexpected(std::move(hour).error());
    }
    m.hour_of_day = *hour;
    for (std::size_t i = 0; i < pipeline::kFeatureCount; ++i) {
      auto v = (*row)->get_optional_double(static_cast<int>(i) + 1);
      if (!v) {
        return util::unexpected(std::move(v).error());
      }
      m.values[i] = *v;
    }
    out.push_back(m);
  }
}

db::DbResult<std::vector<std::pair<int64_t, double>>> fuel_raw_samples_in_window(
    db::Connection& conn, int64_t start, int64_t end) {
  auto stmt = conn.prepare(
      "SELECT f.hour_of_day, c.fuel_raw FROM composite c JOIN features f ON f.minute_start_utc = "
      "c.minute_start_utc WHERE f.active = 1 AND f.minute_start_utc BETWEEN ?1 AND ?2");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (auto r = bind_window(*stmt, 1, start, end); !r) {
    return util::unexpected(std::move(r).error());
  }
  std::vector<std::pair<int64_t, double>> out;
  for (;;) {
    auto row = stmt->next();
    if (!row) {
      return util::unexpected(std::move(row).error());
    }
    if (!row->has_value()) {
      return out;
    }
    auto hour = (*row)->get_int64(0);
    if (!hour) {
      return util::unexpected(std::move(hour).error());
    }
    auto fuel = (*row)->get_double(1);
    if (!fuel) {
      return util::unexpected(std::move(fuel).error());
    }
    out.emplace_back(*hour, *fuel);
  }
}

}  // namespace repos::features
