#include "repos/composite.h"

namespace repos::composite {

db::DbResult<void> insert_minute(db::Connection& conn, const CompositeRow& row) {
  return db::execute(
      conn,
      "INSERT INTO composite (minute_start_utc, composite_z, composite_z_global, confidence, "
      "fuel_raw, fuel_smoothed) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      row.minute_start_utc, row.composite_z, row.composite_z_global, row.confidence, row.fuel_raw,
      row.fuel_smoothed);
}

db::DbResult<std::optional<CompositeRow>> latest_before(db::Connection& conn, int64_t minute) {
  UTIL_TRY(auto stmt, db::prepare_bound(
                          conn,
                          "SELECT minute_start_utc, composite_z, composite_z_global, confidence, "
                          "fuel_raw, fuel_smoothed FROM composite WHERE minute_start_utc < ?1 "
                          "ORDER BY minute_start_utc DESC LIMIT 1",
                          minute));
  UTIL_TRY(auto row, stmt.next());
  if (!row) {
    return std::optional<CompositeRow>{};
  }
  CompositeRow out;
  UTIL_TRY(out.minute_start_utc, row->get_int64(0));
  UTIL_TRY(out.composite_z, row->get_double(1));
  UTIL_TRY(out.composite_z_global, row->get_double(2));
  UTIL_TRY(out.confidence, row->get_double(3));
  UTIL_TRY(out.fuel_raw, row->get_double(4));
  UTIL_TRY(out.fuel_smoothed, row->get_double(5));
  return std::optional<CompositeRow>(out);
}

db::DbResult<bool> minute_exists(db::Connection& conn, int64_t minute) {
  UTIL_TRY(auto stmt,
           db::prepare_bound(conn, "SELECT COUNT(*) FROM composite WHERE minute_start_utc = ?1",
                             minute));
  UTIL_TRY(auto row, stmt.next());
  if (!row) {
    return false;
  }
  UTIL_TRY(auto n, row->get_int64(0));
  return n > 0;
}

}  // namespace repos::composite
