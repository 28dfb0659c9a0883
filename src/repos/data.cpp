#include "repos/data.h"

namespace repos::data {

db::DbResult<void> clear_behavioral_data(db::AppDb& db) {
  auto locked = db.lock();
  db::Connection& conn = locked.conn();
  {
    auto tx = db::Transaction::begin(conn);
    if (!tx) {
      return util::unexpected(std::move(tx).error());
    }
    static constexpr const char* kStatements[] = {
        "DELETE FROM features",
        "DELETE FROM composite",
        "DELETE FROM baseline",
        "DELETE FROM baseline_global",
        "DELETE FROM baseline_curve",
        "DELETE FROM daily_burden",
        "DELETE FROM sync_outbox",
        "UPDATE sync_state SET last_success_at_utc = NULL, last_attempt_at_utc = NULL, "
        "consecutive_failures = 0, status = 'never' WHERE id = 1",
    };
    for (const char* sql : kStatements) {
      if (auto r = conn.execute_batch(sql); !r) {
        return r;
      }
    }
    if (auto r = tx->commit(); !r) {
      return r;
    }
  }
  return conn.execute_batch("VACUUM");
}

}  // namespace repos::data
