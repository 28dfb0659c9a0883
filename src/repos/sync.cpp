#include "repos/sync.h"

#include "util/uuid.h"

namespace repos::sync {

db::DbResult<void> enqueue_outbox(db::Connection& conn, std::string_view entity_type,
                                  std::string_view entity_id, const api::FeatureRow& row) {
  const std::string id = util::new_uuid_v4();
  auto payload = api::write_feature_row(row);
  if (!payload) {
    return util::unexpected(db::DbError::conversion(payload.error().to_string()));
  }
  return db::execute(
      conn,
      "INSERT INTO sync_outbox (id, entity_type, entity_id, payload_json, created_at_utc) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      std::string_view(id), entity_type, entity_id, std::string_view(*payload),
      conn.clock().now_utc());
}

db::DbResult<SyncStateRow> get_sync_state(db::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT last_success_at_utc, consecutive_failures, status FROM sync_state WHERE id = 1");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  UTIL_TRY(auto row, stmt->next());
  if (!row) {
    return util::unexpected(db::DbError::no_row());
  }
  UTIL_TRY(auto last_success, row->get_optional_int64(0));
  UTIL_TRY(auto failures, row->get_int32(1));
  UTIL_TRY(auto status, row->get_text(2));
  return SyncStateRow{last_success, failures, std::move(status)};
}

db::DbResult<std::vector<OutboxRow>> read_outbox_batch(db::Connection& conn, int64_t limit) {
  UTIL_TRY(auto stmt, db::prepare_bound(conn, kOutboxBatchQuery, limit));
  std::vector<OutboxRow> rows;
  UTIL_TRY_VOID(db::for_each_row(stmt, [&](const db::Row& row) -> db::DbResult<void> {
    OutboxRow out;
    UTIL_TRY(out.id, row.get_text(0));
    UTIL_TRY(out.entity_type, row.get_text(1));
    UTIL_TRY(out.entity_id, row.get_text(2));
    UTIL_TRY(out.payload_json, row.get_text(3));
    rows.push_back(std::move(out));
    return {};
  }));
  return rows;
}

}  // namespace repos::sync
