#include "db/migrate.h"

#include <string>
#include <string_view>

namespace db {

namespace {

constexpr const char* kCreateMigrations =
    "CREATE TABLE IF NOT EXISTS schema_migrations ("
    " version INTEGER PRIMARY KEY NOT NULL,"
    " applied_at_utc INTEGER NOT NULL)";

constexpr const char* kVersion1 = R"sql(
CREATE TABLE features (
  id TEXT PRIMARY KEY NOT NULL,
  minute_start_utc INTEGER NOT NULL UNIQUE,
  hour_of_day INTEGER NOT NULL,
  day_of_week INTEGER NOT NULL,
  utc_offset_minutes INTEGER NOT NULL,
  active INTEGER NOT NULL,
  backspace_rate REAL,
  median_iki REAL,
  cv_iki REAL,
  log_jerk REAL,
  dc_per_click REAL,
  idle_ratio REAL
);
CREATE INDEX idx_features_active ON features(active, minute_start_utc);
CREATE TABLE baseline (
  feature_name TEXT NOT NULL,
  hour_of_day INTEGER NOT NULL,
  n_samples INTEGER NOT NULL,
  median REAL NOT NULL,
  mad REAL NOT NULL,
  sigma_robust REAL NOT NULL,
  computed_at INTEGER NOT NULL,
  PRIMARY KEY (feature_name, hour_of_day)
);
CREATE TABLE baseline_global (
  feature_name TEXT PRIMARY KEY NOT NULL,
  n_samples INTEGER NOT NULL,
  median REAL NOT NULL,
  mad REAL NOT NULL,
  sigma_robust REAL NOT NULL,
  computed_at INTEGER NOT NULL
);
CREATE TABLE composite (
  minute_start_utc INTEGER PRIMARY KEY NOT NULL,
  composite_z REAL NOT NULL,
  composite_z_global REAL NOT NULL,
  confidence REAL NOT NULL,
  fuel_raw REAL NOT NULL,
  fuel_smoothed REAL NOT NULL
);
CREATE TABLE baseline_curve (
  hour_of_day INTEGER PRIMARY KEY NOT NULL,
  fuel_median REAL NOT NULL,
  computed_at INTEGER NOT NULL
);
CREATE TABLE daily_burden (
  date_local TEXT PRIMARY KEY NOT NULL,
  burden REAL NOT NULL,
  active_minutes INTEGER NOT NULL,
  computed_at INTEGER NOT NULL
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL,
  updated_at_utc INTEGER NOT NULL
);
CREATE TABLE sync_outbox (
  id TEXT PRIMARY KEY NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  created_at_utc INTEGER NOT NULL,
  attempt_count INTEGER NOT NULL DEFAULT 0,
  last_error TEXT
);
CREATE TABLE sync_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  last_success_at_utc INTEGER,
  last_attempt_at_utc INTEGER,
  consecutive_failures INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'never'
);
INSERT INTO sync_state (id, status) VALUES (1, 'never');
)sql";

// Version 2: the outbox is read oldest first a batch at a time, and without an
// index on its age every batch sorts the whole backlog under the store lock.
constexpr const char* kVersion2 =
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_created ON sync_outbox(created_at_utc, id)";

struct ColumnSpec {
  const char* table;
  const char* column;
  const char* type;
};

// Columns that arrived after version 1 was first written; older files may lack them.
constexpr ColumnSpec kLateColumns[] = {
    {"features", "median_iki", "REAL"},
};

DbResult<int64_t> query_int(Connection& conn, const char* sql) {
  UTIL_TRY(auto stmt, conn.prepare(sql));
  UTIL_TRY(auto row, stmt.next());
  if (!row) {
    return util::unexpected(DbError::no_row());
  }
  return row->get_int64(0);
}

// Whether the schema holds the table `name`.
DbResult<bool> has_table(Connection& conn, std::string_view name) {
  UTIL_TRY(
      auto stmt,
      prepare_bound(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                    name));
  UTIL_TRY(auto row, stmt.next());
  if (!row) {
    return util::unexpected(DbError::no_row());
  }
  UTIL_TRY(auto count, row->get_int64(0));
  return count > 0;
}

}  // namespace

DbResult<void> refuse_newer_schema(Connection& conn) {
  UTIL_TRY(auto has_versions, has_table(conn, "schema_migrations"));
  if (!has_versions) {
    return {};
  }
  UTIL_TRY(auto version,
           query_int(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations"));
  if (version <= kSchemaVersion) {
    return {};
  }
  return util::unexpected(DbError::engine(
      SQLITE_ERROR, "brimcast.db was written by a newer version of Brimcast (schema version " +
                        std::to_string(version) + "); this version knows up to " +
                        std::to_string(kSchemaVersion) + ". Update Brimcast to open it."));
}

DbResult<void> stamp_migration(Connection& conn, int64_t version) {
  return execute(conn, "INSERT INTO schema_migrations (version, applied_at_utc) VALUES (?1, ?2)",
                 version, conn.clock().now_utc());
}

DbResult<void> ensure_feature_columns(Connection& conn) {
  for (const ColumnSpec& wanted : kLateColumns) {
    // Table and column names come from the fixed list above, never from input.
    UTIL_TRY(auto stmt, conn.prepare(std::string("PRAGMA table_info(") + wanted.table + ")"));
    bool found = false;
    while (!found) {
      UTIL_TRY(auto row, stmt.next());
      if (!row) {
        break;
      }
      UTIL_TRY(auto name, row->get_text(1));
      found = name == wanted.column;
    }
    if (found) {
      continue;
    }
    std::string alter = std::string("ALTER TABLE ") + wanted.table + " ADD COLUMN " +
                        wanted.column + " " + wanted.type;
    if (auto r = conn.execute_batch(alter); !r) {
      return r;
    }
  }
  return {};
}

DbResult<void> migrate(Connection& conn) {
  UTIL_TRY_VOID(refuse_newer_schema(conn));
  if (auto r = conn.execute_batch(kCreateMigrations); !r) {
    return r;
  }
  UTIL_TRY(auto version,
           query_int(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations"));
  if (version <= 0) {
    UTIL_TRY(auto has_features, has_table(conn, "features"));
    // The script and its stamp go in together: a failure half-way must not leave a
    // stamped, half-built schema that every later start would accept.
    UTIL_TRY(auto tx, Transaction::begin(conn));
    if (!has_features) {
      UTIL_TRY_VOID(conn.execute_batch(kVersion1));
    }
    UTIL_TRY_VOID(stamp_migration(conn, 1));
    UTIL_TRY_VOID(tx.commit());
    version = 1;
  }
  if (version == 1) {
    // A store taken over without an outbox (an early build's) has nothing to index;
    // it is stamped all the same, as it was taken for version 1 without a check.
    UTIL_TRY(auto has_outbox, has_table(conn, "sync_outbox"));
    UTIL_TRY(auto tx, Transaction::begin(conn));
    if (has_outbox) {
      UTIL_TRY_VOID(conn.execute_batch(kVersion2));
    }
    UTIL_TRY_VOID(stamp_migration(conn, 2));
    UTIL_TRY_VOID(tx.commit());
  }
  return ensure_feature_columns(conn);
}

}  // namespace db
