// Schema migrations of brimcast.db: the version table, the version-1 script and the
// check for columns added after version 1 shipped.
//
// Every function works on a connection the caller owns exclusively (AppDb::open runs
// them before the connection is shared); none takes a lock.
#pragma once

#include "db/connection.h"

namespace db {

// Brings the schema to version 1. A database already stamped with any version is
// left as it is apart from ensure_feature_columns.
DbResult<void> migrate(Connection& conn);

// Adds columns that older `features` tables lack (today: median_iki REAL).
DbResult<void> ensure_feature_columns(Connection& conn);

// Records schema version 1 with the current time.
DbResult<void> stamp_migration(Connection& conn);

}  // namespace db
