// The sync outbox and the single sync-state row: enqueueing a feature row's wire
// form, reading the oldest outbox rows for upload, and reading the sync state.
//
// Every function here runs on a connection whose AppDb lock the caller holds (they
// are used inside larger locked operations) and never locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brimcast/api/feature_row.h"
#include "db/connection.h"

namespace repos::sync {

// One outbox row as the sync worker reads it.
struct OutboxRow {
  std::string id;
  std::string entity_type;
  std::string entity_id;
  std::string payload_json;

  bool operator==(const OutboxRow&) const = default;
};

struct SyncStateRow {
  std::optional<int64_t> last_success_at_utc;
  int32_t consecutive_failures = 0;
  std::string status;  // "never", "ok" or "failing"

  bool operator==(const SyncStateRow&) const = default;
};

// Queues `row`'s compact JSON under a fresh id, stamped with the current time. A row
// that cannot be written as JSON is a conversion error and nothing is inserted.
db::DbResult<void> enqueue_outbox(db::Connection& conn, std::string_view entity_type,
                                  std::string_view entity_id, const api::FeatureRow& row);

// The row with id 1; the no-row error when it is missing.
db::DbResult<SyncStateRow> get_sync_state(db::Connection& conn);

// The statement read_outbox_batch runs (?1: the limit). Oldest first, rows of one
// second by id: the order of the index on the outbox's age, so a batch reads its
// rows off that index instead of sorting the whole backlog.
inline constexpr std::string_view kOutboxBatchQuery =
    "SELECT id, entity_type, entity_id, payload_json FROM sync_outbox "
    "ORDER BY created_at_utc ASC, id ASC LIMIT ?1";

// Up to `limit` rows, oldest `created_at_utc` first. A column that is not text fails
// the whole read.
db::DbResult<std::vector<OutboxRow>> read_outbox_batch(db::Connection& conn, int64_t limit);

}  // namespace repos::sync
