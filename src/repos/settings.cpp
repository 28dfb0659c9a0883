#include "repos/settings.h"

#include <cstddef>

#include "util/unicode_space.h"

#ifndef BRIMCAST_DEFAULT_API_BASE_URL
#error "BRIMCAST_DEFAULT_API_BASE_URL must be set by the build"
#endif

namespace repos::settings {

namespace {

db::DbResult<void> seed_sync_api_base_url_conn(db::Connection& conn) {
  UTIL_TRY(auto current, get_setting_conn(conn, kApiBaseUrlKey));
  if (current && !util::is_blank(*current)) {
    return {};
  }
  return set_setting_conn(conn, kApiBaseUrlKey, default_api_base_url());
}

}  // namespace

std::string_view default_api_base_url() {
  return BRIMCAST_DEFAULT_API_BASE_URL;
}

db::DbResult<std::optional<std::string>> get_setting_conn(db::Connection& conn,
                                                          std::string_view key) {
  UTIL_TRY(auto stmt, db::prepare_bound(conn, "SELECT value FROM settings WHERE key = ?", key));
  UTIL_TRY(auto row, stmt.next());
  if (!row) {
    return std::optional<std::string>{};
  }
  UTIL_TRY(auto value, row->get_text(0));
  return std::optional<std::string>(std::move(value));
}

db::DbResult<void> set_setting_conn(db::Connection& conn, std::string_view key,
                                    std::string_view value) {
  return db::execute(conn,
                     "INSERT INTO settings (key, value, updated_at_utc) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value, "
                     "updated_at_utc = excluded.updated_at_utc",
                     key, value, conn.clock().now_utc());
}

db::DbResult<std::optional<std::string>> get_setting(db::AppDb& db, std::string_view key) {
  auto locked = db.lock();
  return get_setting_conn(locked.conn(), key);
}

db::DbResult<void> set_setting(db::AppDb& db, std::string_view key, std::string_view value) {
  auto locked = db.lock();
  return set_setting_conn(locked.conn(), key, value);
}

db::DbResult<std::unordered_map<std::string, std::string>> get_all_settings(db::AppDb& db) {
  auto locked = db.lock();
  auto stmt = locked->prepare("SELECT key, value FROM settings");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  std::unordered_map<std::string, std::string> out;
  UTIL_TRY_VOID(db::for_each_row(*stmt, [&](const db::Row& row) -> db::DbResult<void> {
    UTIL_TRY(auto key, row.get_text(0));
    UTIL_TRY(auto value, row.get_text(1));
    out[std::move(key)] = std::move(value);
    return {};
  }));
  return out;
}

db::DbResult<std::string> get_setting_or_default(db::AppDb& db, std::string_view key) {
  UTIL_TRY(auto stored, get_setting(db, key));
  if (stored) {
    return std::move(*stored);
  }
  for (const DefaultSetting& d : kDefaults) {
    if (d.key == key) {
      return std::string(d.value);
    }
  }
  return util::unexpected(
      db::DbError::invalid_key("no default for setting key: " + std::string(key)));
}

db::DbResult<void> seed_defaults(db::AppDb& db) {
  auto locked = db.lock();
  db::Connection& conn = locked.conn();
  // One transaction: a failure must not leave the marker key written and the other
  // defaults missing, which would make every later start skip them.
  UTIL_TRY(auto tx, db::Transaction::begin(conn));
  UTIL_TRY(auto marker, get_setting_conn(conn, "launch_on_login"));
  if (!marker) {
    for (const DefaultSetting& d : kDefaults) {
      UTIL_TRY_VOID(set_setting_conn(conn, d.key, d.value));
    }
  }
  UTIL_TRY_VOID(seed_sync_api_base_url_conn(conn));
  return tx.commit();
}

db::DbResult<void> seed_sync_api_base_url(db::AppDb& db) {
  auto locked = db.lock();
  return seed_sync_api_base_url_conn(locked.conn());
}

}  // namespace repos::settings
