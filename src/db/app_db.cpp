#include "db/app_db.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

std::string errno_text(int err) {
  return std::error_code(err, std::generic_category()).message();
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
  return errno_text(err);
}

// The account's name, or "uid N" when it has none.
std::string account_name(uid_t uid) {
  std::vector<char> buf(4096);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return FileIdentity{st.st_dev, st.st_ino};
}

// WAL journal mode, so that another program's read transaction never holds the
// store's commits off, with the synchronous level WAL needs to stay whole through
// a crash; then foreign keys. A store that cannot switch (a file system without
// shared memory, another program holding it at this moment) goes on as it was.
DbResult<void> configure(Connection& conn, const std::filesystem::path& file) {
  auto mode = [&]() -> DbResult<std::string> {
    UTIL_TRY(auto stmt, conn.prepare("PRAGMA journal_mode = WAL"));
    UTIL_TRY(auto row, stmt.next());
    if (!row) {
      return util::unexpected(DbError::no_row());
    }
    return row->get_text(0);
  }();
  if (!mode) {
    util::logger("db").warn("{} stays in its journal mode: {}", file.string(),
                            mode.error().to_string());
  } else if (*mode != "wal") {
    util::logger("db").warn("{} stays in journal mode {}", file.string(), *mode);
  }
  return conn.execute_batch("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON");
}

// brimcast.db.replaced-20260613T180000Z for that instant, or a free name like it.
std::filesystem::path kept_name(const std::filesystem::path& file, int64_t utc_seconds) {
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm tm{};
  char stamp[32] = "";
  if (::gmtime_r(&t, &tm) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  }
  return file.string() + ".replaced-" + stamp;
}

// Renames `from` to `to`, or to `to` with "-2", "-3", … when a file has that name.
util::Result<std::filesystem::path, std::string> rename_aside(const std::filesystem::path& from,
                                                              const std::filesystem::path& to) {
  for (int n = 1; n < 100; ++n) {
    const std::filesystem::path name =
        n == 1 ? to : std::filesystem::path(to.string() + "-" + std::to_string(n));
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
      return name;
    }
    if (errno != EEXIST) {
      return util::unexpected(errno_text(errno));
    }
  }
  return util::unexpected(std::string("no free name beside it"));
}

bool sync_path(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

DbResult<void> refuse_foreign_store(const std::filesystem::path& dir, uid_t user) {
  struct Checked {
    std::filesystem::path path;
    const char* what;
    const char* own;
  };
  for (const Checked& c : {Checked{dir, "the data folder", "a data folder"},
                           Checked{dir / AppDb::kFileName, "the store", "a store"}}) {
    struct stat st {};
    if (::stat(c.path.c_str(), &st) != 0 || st.st_uid == user) {
      continue;
    }
    return util::unexpected(DbError::engine(
        SQLITE_CANTOPEN, std::string(c.what) + " " + c.path.string() +
                             " belongs to another account (" + account_name(st.st_uid) +
                             "); Brimcast uses only " + c.own + " of your own"));
  }
  return {};
}

DbResult<void> refuse_unwritable_folder(const std::filesystem::path& dir) {
  if (auto why = write_refused(dir, W_OK | X_OK)) {
    return util::unexpected(unwritable(dir / AppDb::kFileName, SQLITE_READONLY_DIRECTORY,
                                       "its folder " + dir.string() + ": " + *why));
  }
  return {};
}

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
  // Another account's data is neither opened nor added to.
  UTIL_TRY_VOID(refuse_foreign_store(dir));
  if (std::error_code ec = shell::create_private_dir(dir)) {
    return util::unexpected(DbError::engine(SQLITE_CANTOPEN, ec.message()));
  }
  // SQLite opens a store it cannot write read-only without a word, and every
  // minute after that is lost: such a store is refused here, as one that cannot
  // be opened at all is.
  const std::filesystem::path file = dir / kFileName;
  UTIL_TRY_VOID(refuse_unwritable_folder(dir));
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
  // A newer build's store is refused before the journal mode or anything else of
  // it changes.
  UTIL_TRY_VOID(refuse_newer_schema(*conn));
  UTIL_TRY_VOID(configure(*conn, file));
  if (auto r = migrate(*conn); !r) {
    return util::unexpected(std::move(r).error());
  }
  auto identity = identity_of(file);
  if (!identity) {
    return util::unexpected(
        DbError::engine(SQLITE_CANTOPEN, file.string() + ": " + errno_text(errno)));
  }
  std::shared_ptr<AppDb> db(new AppDb(std::move(*conn), dir, *identity));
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

DbResult<PathFollowed> AppDb::follow_path() {
  std::lock_guard guard(mutex_);
  const std::filesystem::path file = dir_ / kFileName;
  PathFollowed followed;
  if (conn_.handle() == nullptr) {
    return followed;
  }
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    if (FileIdentity{st.st_dev, st.st_ino} == identity_) {
      return followed;
    }
    followed.kind = PathFollowed::Kind::kReplaced;
  } else if (errno == ENOENT || errno == ENOTDIR) {
    followed.kind = PathFollowed::Kind::kRestored;
  } else {
    return util::unexpected(
        DbError::engine(SQLITE_CANTOPEN, file.string() + ": " + errno_text(errno)));
  }
  auto failed = [&](const std::string& why) {
    return util::unexpected(DbError::engine(
        SQLITE_CANTOPEN, "could not write the store back to " + file.string() + ": " + why));
  };
  if (std::error_code ec = shell::create_private_dir(dir_)) {
    return failed(ec.message());
  }

  // The copy, complete before anything at the path changes.
  std::string tmp = (dir_ / ".brimcast.db.restore-XXXXXX").string();
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    return failed(errno_text(errno));
  }
  ::close(fd);
  if (auto copied = execute(conn_, "VACUUM main INTO ?1", std::string_view(tmp)); !copied) {
    ::unlink(tmp.c_str());
    return failed(copied.error().to_string());
  }
  if (!sync_path(tmp, O_RDONLY)) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return failed(errno_text(err));
  }
  if (followed.kind == PathFollowed::Kind::kReplaced) {
    auto kept = rename_aside(file, kept_name(file, conn_.clock().now_utc()));
    if (!kept) {
      ::unlink(tmp.c_str());
      return failed("could not keep the file there aside: " + kept.error());
    }
    followed.kept_as = std::move(*kept);
  }
  // The old connection goes first: closing it ends its WAL, which has the name
  // the new store's WAL will have.
  const util::Clock& clock = conn_.clock();
  conn_.close();
  std::filesystem::path opened_at = file;
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    // The copy is the store now, under its temporary name; the next call finds
    // the path empty and tries again.
    opened_at = tmp;
  }
  (void)sync_path(dir_, O_RDONLY | O_DIRECTORY);
  auto conn = Connection::open(opened_at.string(), clock);
  if (!conn) {
    return util::unexpected(std::move(conn).error());
  }
  conn_ = std::move(*conn);
  if (auto identity = identity_of(opened_at)) {
    identity_ = *identity;
  }
  UTIL_TRY_VOID(configure(conn_, opened_at));
  if (opened_at != file) {
    return failed("the copy stays at " + opened_at.string());
  }
  return followed;
}

}  // namespace db
