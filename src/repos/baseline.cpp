#include "repos/baseline.h"

#include <limits>

#include "pipeline/stats.h"

namespace repos::baseline {
namespace {

constexpr std::size_t kMinValues = 5;

db::DbResult<std::optional<BaselineStats>> read_stats(db::Statement& stmt) {
  UTIL_TRY(auto row, stmt.next());
  if (!row) {
    return std::optional<BaselineStats>{};
  }
  BaselineStats out;
  UTIL_TRY(out.n_samples, row->get_int32(0));
  UTIL_TRY(out.median, row->get_double(1));
  UTIL_TRY(out.mad, row->get_double(2));
  UTIL_TRY(out.sigma_robust, row->get_double(3));
  return std::optional<BaselineStats>(out);
}

}  // namespace

std::optional<BaselineStats> compute_stats(std::vector<double> values) {
  if (values.size() < kMinValues) {
    return std::nullopt;
  }
  BaselineStats out;
  out.n_samples = values.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())
                      ? std::numeric_limits<int32_t>::max()
                      : static_cast<int32_t>(values.size());
  out.median = *pipeline::stats::median(values);
  out.mad = *pipeline::stats::median_absolute_deviation(values, out.median);
  out.sigma_robust = pipeline::stats::robust_sigma(out.mad);
  return out;
}

db::DbResult<void> upsert_stats(db::Connection& conn, std::string_view feature_name,
                                std::optional<int32_t> hour, std::vector<double> values,
                                int64_t now) {
  const auto stats = compute_stats(std::move(values));
  if (!stats) {
    return {};
  }
  return write_stats(conn, feature_name, hour, *stats, now);
}

db::DbResult<void> write_stats(db::Connection& conn, std::string_view feature_name,
                               std::optional<int32_t> hour, const BaselineStats& stats,
                               int64_t now) {
  auto stmt = hour ? conn.prepare(
                         "INSERT INTO baseline (feature_name, hour_of_day, n_samples, median, "
                         "mad, sigma_robust, computed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
                         "ON CONFLICT(feature_name, hour_of_day) DO UPDATE SET "
                         "n_samples = excluded.n_samples, median = excluded.median, "
                         "mad = excluded.mad, sigma_robust = excluded.sigma_robust, "
                         "computed_at = excluded.computed_at")
                   : conn.prepare(
                         "INSERT INTO baseline_global (feature_name, n_samples, median, mad, "
                         "sigma_robust, computed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                         "ON CONFLICT(feature_name) DO UPDATE SET "
                         "n_samples = excluded.n_samples, median = excluded.median, "
                         "mad = excluded.mad, sigma_robust = excluded.sigma_robust, "
                         "computed_at = excluded.computed_at");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (hour) {
    UTIL_TRY_VOID(db::bind_all(*stmt, feature_name, *hour, stats.n_samples, stats.median, stats.mad,
                               stats.sigma_robust, now));
  } else {
    UTIL_TRY_VOID(db::bind_all(*stmt, feature_name, stats.n_samples, stats.median, stats.mad,
                               stats.sigma_robust, now));
  }
  return stmt->run();
}

db::DbResult<std::optional<BaselineStats>> get_bucket(db::Connection& conn,
                                                      std::string_view feature_name, int32_t hour) {
  UTIL_TRY(auto stmt, db::prepare_bound(conn,
                                        "SELECT n_samples, median, mad, sigma_robust FROM baseline "
                                        "WHERE feature_name = ?1 AND hour_of_day = ?2",
                                        feature_name, hour));
  return read_stats(stmt);
}

db::DbResult<std::optional<BaselineStats>> get_global(db::Connection& conn,
                                                      std::string_view feature_name) {
  UTIL_TRY(auto stmt, db::prepare_bound(conn,
                                        "SELECT n_samples, median, mad, sigma_robust FROM "
                                        "baseline_global WHERE feature_name = ?1",
                                        feature_name));
  return read_stats(stmt);
}

db::DbResult<std::vector<std::pair<int32_t, double>>> load_curve(db::Connection& conn) {
  auto stmt =
      conn.prepare("SELECT hour_of_day, fuel_median FROM baseline_curve ORDER BY hour_of_day ASC");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  std::vector<std::pair<int32_t, double>> out;
  UTIL_TRY_VOID(db::for_each_row(*stmt, [&](const db::Row& row) -> db::DbResult<void> {
    UTIL_TRY(auto hour, row.get_int32(0));
    UTIL_TRY(auto fuel, row.get_double(1));
    out.emplace_back(hour, fuel);
    return {};
  }));
  return out;
}

db::DbResult<void> upsert_curve_hour(db::Connection& conn, int32_t hour, double fuel_median,
                                     int64_t now) {
  return db::execute(
      conn,
      "INSERT INTO baseline_curve (hour_of_day, fuel_median, computed_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(hour_of_day) DO UPDATE SET fuel_median = excluded.fuel_median, "
      "computed_at = excluded.computed_at",
      hour, fuel_median, now);
}

db::DbResult<int32_t> min_n_samples_for_hour(db::Connection& conn, int32_t hour) {
  UTIL_TRY(
      auto stmt,
      db::prepare_bound(conn, "SELECT MIN(n_samples) FROM baseline WHERE hour_of_day = ?1", hour));
  UTIL_TRY(auto row, stmt.next());
  if (!row || row->is_null(0)) {
    return 0;
  }
  return row->get_int32(0);
}

}  // namespace repos::baseline
