#include "repos/composite.h"

namespace repos::composite {

db::DbResult<void> insert_minute(db::Connection& conn, const CompositeRow& row) {
  auto stmt = conn.prepare(
      "INSERT INTO composite (minute_start_utc, composite_z, composite_z_global, confidence, "
      "fuel_raw, fuel_smoothed) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (auto r = stmt->bind(1, row.minute_start_utc); !r) {
    return r;
  }
  int i = 2;
  for (double v :
       {row.composite_z, row.composite_z_global, row.confidence, row.fuel_raw, row.fuel_smoothed}) {
    if (auto r = stmt->bind(i++, v); !r) {
      return r;
    }
  }
  return stmt->run();
}

db::DbResult<std::optional<CompositeRow>> latest_before(db::Connection& conn, int64_t minute) {
  auto stmt = conn.prepare(
      "SELECT minute_start_utc, composite_z, composite_z_global, confidence, fuel_raw, "
      "fuel_smoothed FROM composite WHERE minute_start_utc < ?1 "
      "ORDER BY minute_start_utc DESC LIMIT 1");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (auto r = stmt->bind(1, minute); !r) {
    return util::unexpected(std::move(r).error());
  }
  auto row = stmt->next();
  if (!row) {
    return util::unexpected(std::move(row).error());
  }
  if (!row->has_value()) {
    return std::optional<CompositeRow>{};
  }
  const db::Row& r = **row;
  CompositeRow out;
  auto m = r.get_int64(0);
  if (!m) {
    return util::unexpected(std::move(m).error());
  }
  out.minute_start_utc = *m;
  double* fields[] = {&out.composite_z, &out.composite_z_global, &out.confidence, &out.fuel_raw,
                      &out.fuel_smoothed};
  for (int i = 0; i < 5; ++i) {
    auto v = r.get_double(i + 1);
    if (!v) {
      return util::unexpected(std::move(v).error());
    }
    *fields[i] = *v;
  }
  return std::optional<CompositeRow>(out);
}

db::DbResult<bool> minute_exists(db::Connection& conn, int64_t minute) {
  auto stmt = conn.prepare("SELECT COUNT(*) FROM composite WHERE minute_start_utc = ?1");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (auto r = stmt->bind(1, minute); !r) {
    return util::unexpected(std::move(r).error());
  }
  auto row = stmt->next();
  if (!row) {
    return util::unexpected(std::move(row).error());
  }
  if (!row->has_value()) {
    return false;
  }
  auto n = (*row)->get_int64(0);
  if (!n) {
    return util::unexpected(std::move(n).error());
  }
  return *n > 0;
}

}  // namespace repos::composite
