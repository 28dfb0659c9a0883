#include "repos/features.h"

#include "repos/sync.h"
#include "util/civil_time.h"
#include "util/uuid.h"

namespace repos::features {

db::DbResult<bool> minute_exists(db::AppDb& db, int64_t minute_start_utc) {
  auto locked = db.lock();
  return minute_exists(locked.conn(), minute_start_utc);
}

db::DbResult<bool> minute_exists(db::Connection& conn, int64_t minute_start_utc) {
  UTIL_TRY(auto stmt,
           db::prepare_bound(conn, "SELECT COUNT(*) FROM features WHERE minute_start_utc = ?1",
                             minute_start_utc));
  UTIL_TRY(auto row, stmt.next());
  if (!row) {
    return util::unexpected(db::DbError::no_row());
  }
  UTIL_TRY(auto count, row->get_int64(0));
  return count > 0;
}

db::DbResult<std::string> insert_feature_minute(
    db::AppDb& db, std::string_view device_id, int64_t minute_start_utc, int32_t active,
    std::optional<double> backspace_rate, std::optional<double> median_iki,
    std::optional<double> cv_iki, std::optional<double> log_jerk,
    std::optional<double> dc_per_click, std::optional<double> idle_ratio) {
  auto locked = db.lock();
  return insert_feature_minute(locked.conn(), device_id, minute_start_utc, active, backspace_rate,
                               median_iki, cv_iki, log_jerk, dc_per_click, idle_ratio);
}

db::DbResult<std::string> insert_feature_minute(
    db::Connection& conn, std::string_view device_id, int64_t minute_start_utc, int32_t active,
    std::optional<double> backspace_rate, std::optional<double> median_iki,
    std::optional<double> cv_iki, std::optional<double> log_jerk,
    std::optional<double> dc_per_click, std::optional<double> idle_ratio) {
  UTIL_TRY(auto tx, db::Transaction::begin(conn));

  api::FeatureRow row;
  row.device_id = std::string(device_id);
  row.id = util::new_uuid_v4();
  row.minute_start_utc = minute_start_utc;
  row.active = active;
  row.backspace_rate = backspace_rate;
  row.median_iki = median_iki;
  row.cv_iki = cv_iki;
  row.log_jerk = log_jerk;
  row.dc_per_click = dc_per_click;
  row.idle_ratio = idle_ratio;

  // The offset in force now, not at the minute: a minute stored just after a
  // daylight-saving switch carries the new offset.
  const util::Clock& clock = conn.clock();
  const int64_t now = clock.now_utc();
  row.utc_offset_minutes = clock.local_offset_minutes(now);
  const int64_t base = util::is_representable(minute_start_utc) ? minute_start_utc : now;
  auto local = util::civil_from_seconds(base + int64_t{row.utc_offset_minutes} * 60);
  if (!local) {
    local = util::civil_from_seconds(base);
  }
  row.hour_of_day = local ? local->hour : 0;
  row.day_of_week = local ? local->weekday : 0;

  UTIL_TRY_VOID(db::execute(
      conn,
      "INSERT INTO features (id, minute_start_utc, hour_of_day, day_of_week, "
      "utc_offset_minutes, active, backspace_rate, median_iki, cv_iki, log_jerk, "
      "dc_per_click, idle_ratio) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
      std::string_view(row.id), row.minute_start_utc, row.hour_of_day, row.day_of_week,
      row.utc_offset_minutes, row.active, row.backspace_rate, row.median_iki, row.cv_iki,
      row.log_jerk, row.dc_per_click, row.idle_ratio));
  UTIL_TRY_VOID(sync::enqueue_outbox(conn, "feature", row.id, row));
  UTIL_TRY_VOID(tx.commit());
  return std::move(row.id);
}

}  // namespace repos::features
