// The `composite` table: one scored active minute per row, written once and
// never updated.
//
// Every function takes a connection whose AppDb lock the caller already holds;
// none of them locks.
#pragma once

#include <cstdint>
#include <optional>

#include "db/connection.h"
#include "repos/composite_row.h"

namespace repos::composite {

// A plain insert inside a transaction the caller opened on `conn`: a second row
// for the same minute fails on the primary key.
db::DbResult<void> insert_minute(db::Connection& conn, const CompositeRow& row);

// The newest row of a minute before `minute`; none when there is no earlier row.
db::DbResult<std::optional<CompositeRow>> latest_before(db::Connection& conn, int64_t minute);

// Whether the minute already has a row.
db::DbResult<bool> minute_exists(db::Connection& conn, int64_t minute);

}  // namespace repos::composite
