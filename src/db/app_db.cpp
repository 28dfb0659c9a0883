#include "db/app_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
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

// "the store {file} cannot be written: {reason}", the refusal of a store this
// user may read but not write.
DbError unwritable(const std::filesystem::path& file, int extended_code,
                   const std::string& reason) {
  return DbError::engine(extended_code,
                         "the store " + file.string() + " cannot be written: " + reason);
}

// Why the user cannot write at `path`, when the system says so: the folder must
// take the journal beside the store, and the store itself its pages. Root passes
// here as it writes anywhere. Another failure (nothing there yet) is left to the
// steps that create and open the store, which name it themselves.
std::optional<std::string> write_refused(const std::filesystem::path& path, int mode) {
  if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) {
    return std::nullopt;
  }
  const int err = errno;
  if (err != EACCES && err != EPERM && err != EROFS) {
    return std::nullopt;
  }
  return std::error_code(err, std::generic_category()).message();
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
  // SQLite opens a store it cannot write read-only without a word, and every
  // minute after that is lost: such a store is refused here, as one that cannot
  // be opened at all is.
  const std::filesystem::path file = dir / kFileName;
  if (auto why = write_refused(dir, W_OK | X_OK)) {
    return util::unexpected(
        unwritable(file, SQLITE_READONLY_DIRECTORY, "its folder " + dir.string() + ": " + *why));
  }
  create_private_file(file);
  if (auto why = write_refused(file, W_OK)) {
    return util::unexpected(unwritable(file, SQLITE_READONLY, *why));
  }
  auto conn = Connection::open(file.string(), clock);
  if (!conn) {
    return util::unexpected(std::move(conn).error());
  }
  // What the checks above cannot see (a file system that takes no writes after
  // all) still ends in a store SQLite holds read-only.
  if (sqlite3_db_readonly(conn->handle(), "main") == 1) {
    return util::unexpected(unwritable(file, SQLITE_READONLY, "it opens read-only"));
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
