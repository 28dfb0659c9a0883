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
  auto stmt = conn.prepare(
      "INSERT INTO sync_outbox (id, entity_type, entity_id, payload_json, created_at_utc) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  for (auto r :
       {stmt->bind(1, std::string_view(id)), stmt->bind(2, entity_type), stmt->bind(3, entity_id),
        stmt->bind(4, std::string_view(*payload)), stmt->bind(5, conn.clock().now_utc())}) {
    if (!r) {
      return r;
    }
  }
  return stmt->run();
}

db::DbResult<SyncStateRow> get_sync_state(db::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT last_success_at_utc, consecutive_failures, status FROM sync_state WHERE id = 1");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  auto row = stmt->next();
  if (!row) {
    return util::unexpected(std::move(row).error());
  }
  if (!row->has_value()) {
    return util::unexpected(db::DbError::no_row());
  }
  const db::Row& r = **row;
  auto last_success = r.get_optional_int64(0);
  if (!last_success) {
    return util::unexpected(std::move(last_success).error());
  }
  auto failures = r.get_int32(1);
  if (!failures) {
    return util::unexpected(std::move(failures).error());
  }
  auto status = r.get_text(2);
  if (!status) {
    return util::unexpected(std::move(status).error());
  }
  return SyncStateRow{*last_success, *failures, std::move(*status)};
}

db::DbResult<std::vector<OutboxRow>> read_outbox_batch(db::Connection& conn, int64_t limit) {
  auto stmt = conn.prepare(
      "SELECT id, entity_type, entity_id, payload_json FROM sync_outbox "
      "ORDER BY created_at_utc ASC LIMIT ?1");
  if (!stmt) {
    return util::unexpected(std::move(stmt).error());
  }
  if (auto r = stmt->bind(1, limit); !r) {
    return util::unexpected(std::move(r).error());
  }
  std::vector<OutboxRow> rows;
  for (;;) {
    auto row = stmt->next();
    if (!row) {
      return util::unexpected(std::move(row).error());
    }
    if (!row->has_value()) {
      break;
    }
    OutboxRow out;
    std::string* fields[] = {&out.id, &out.entity_type, &out.entity_id, &out.payload_json};
    for (int i = 0; i < 4; ++i) {
      auto text = (*row)->get_text(i);
      if (!text) {
        return util::unexpected(std::move(text).error());
      }
      *fields[i] = std::move(*text);
    }
    rows.push_back(std::move(out));
  }
  return rows;
}

}  // namespace repos::sync
