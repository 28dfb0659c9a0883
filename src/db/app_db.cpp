#include "db/app_db.h"

#include <sqlite3.h>

#include <system_error>

#include "db/migrate.h"
#include "repos/settings.h"

namespace db {

DbResult<std::shared_ptr<AppDb>> AppDb::open(const std::filesystem::path& dir,
                                             const util::Clock& clock) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return util::unexpected(DbError::engine(SQLITE_CANTOPEN, ec.message()));
  }
  auto conn = Connection::open((dir / kFileName).string(), clock);
  if (!conn) {
    return util::unexpected(std::move(conn).error());
  }
  if (auto r = conn->execute_batch("PRAGMA foreign_keys = ON"); !r) {
    return util::unexpected(std::move(r).error());
  }
  if (auto r = migrate(*conn); !r) {
    return util::unexpected(std::move(r).error());
  }
  std::shared_ptr<AppDb> db(new AppDb(std::move(*conn)));
  if (auto r = repos::settings::seed_defaults(*db); !r) {
    return util::unexpected(std::move(r).error());
  }
  return db;
}

LockedConnection AppDb::lock() {
  return LockedConnection(std::unique_lock(mutex_), conn_);
}

void AppDb::close() {
  std::lock_guard guard(mutex_);
  conn_.close();
}

}  // namespace db
