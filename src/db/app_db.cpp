#include "db/app_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

#include "db/migrate.h"
#include "repos/settings.h"
#include "shell/private_paths.h"
#include "util/log.h"

namespace db {

namespace {

// SQLite makes a missing database file with the modes the umask leaves and gives
// its journal and WAL the database's modes; an empty file made here first (an
// empty file is an empty database) keeps all of them to the user. When it cannot
// be made, SQLite's own open says why.
void create_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  }
}

}  // namespace

void keep_store_private(const std::filesystem::path& dir, uid_t owner) {
  auto keep = [owner](const std::filesystem::path& path) {
    if (shell::Status s = shell::keep_to_owner(path, owner); !s) {
      util::logger("db").warn("could not make {} private: {}", path.string(), s.message());
    }
  };
  keep(dir);
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    keep(dir / (std::string(AppDb::kFileName) + suffix));
  }
}

DbResult<std::shared_ptr<AppDb>> AppDb::open(const std::filesystem::path& dir,
                                             const util::Clock& clock) {
  if (std::error_code ec = shell::create_private_dir(dir)) {
    return util::unexpected(DbError::engine(SQLITE_CANTOPEN, ec.message()));
  }
  create_private_file(dir / kFileName);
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
