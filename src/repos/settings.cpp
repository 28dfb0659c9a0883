#include "repos/settings.h"

#include <cstddef>

#ifndef BRIMCAST_DEFAULT_API_BASE_URL
#error "BRIMCAST_DEFAULT_API_BASE_URL must be set by the build"
#endif

namespace repos::settings {

namespace {

// Unicode White_Space: what a user sees as nothing, including no-break and ideographic
// spaces.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Whether the text is empty or only white space. A byte sequence that is not UTF-8
// counts as content.
bool is_blank(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    char32_t c = lead;
    if (lead >= 0xC0 && lead < 0xE0) {
      len = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      len = 3;
      c = lead & 0x0F;
    } else if (lead >= 0x80) {
      return false;  // four-byte forms hold no white space; anything else is not UTF-8
    }
    if (i + len > s.size()) {
      return false;
    }
    for (size_t k = 1; k < len; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xC0) != 0x80) {
        return false;
      }
      c = (c << 6) | (cont & 0x3F);
    }
    if (!is_white_space(c)) {
      return false;
    }
    i += len;
  }
  return true;
}

db::DbResult<void> seed_sync_api_base_url_conn(db::Connection& conn) {
  UTIL_TRY(auto current, get_setting_conn(conn, kApiBaseUrlKey));
  if (current && !is_blank(*current)) {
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
