// Schema migrations of brimcast.db: the version table, the version-1 script, the
// version-2 index on the outbox's age and the check for columns added after
// version 1 shipped.
//
// Every function works on a connection the caller owns exclusively (AppDb::open runs
// them before the connection is shared); none takes a lock.
#pragma once

#include <cstdint>

#include "db/connection.h"

namespace db {

// The newest schema version this build knows.
inline constexpr int64_t kSchemaVersion = 2;

// Brings the schema to version 2: an empty file gets the version-1 script, a
// store of version 1 (or an unstamped one with a features table) the version-2
// index; each step is stamped with its version in the same transaction. A store
// of a later version is refused first, as refuse_newer_schema does.
DbResult<void> migrate(Connection& conn);

// Fails, reading only, when `schema_migrations` names a version newer than
// kSchemaVersion: "brimcast.db was written by a newer version of Brimcast (schema
// version N); this version knows up to M. Update Brimcast to open it." Such a
// store is taken as its newer build left it: nothing may be migrated or written.
DbResult<void> refuse_newer_schema(Connection& conn);

// Adds columns that older `features` tables lack (today: median_iki REAL).
DbResult<void> ensure_feature_columns(Connection& conn);

// Records that schema `version` is applied, with the current time.
DbResult<void> stamp_migration(Connection& conn, int64_t version);

}  // namespace db
