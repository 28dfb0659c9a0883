// AppDb: the one SQLite connection of the process (brimcast.db in the application
// data folder) behind a mutex. Repository functions take the AppDb and lock it for
// one statement or one transaction; code that needs several operations as one unit
// takes the lock itself with lock() and calls the functions that take a Connection.
//
// The store runs in WAL journal mode, so other programs that read it (a database
// browser, a backup tool) never hold off its writes. It follows its path: the
// capture tick asks follow_path() whether the file at brimcast.db's path is still
// the one open, and the store is written back there when it is not.
//
// Thread-safe: any thread may call lock(); the guard serialises all use of the
// connection. Never take the lock twice on one thread (the mutex is not recursive),
// and never hold it together with the event buffer's lock.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "db/connection.h"
#include "db/error.h"
#include "util/clock.h"

namespace db {

// The connection while its lock is held. Move-only; the lock is released when the
// guard goes away.
class LockedConnection {
 public:
  LockedConnection(std::unique_lock<std::mutex> lock, Connection& conn)
      : lock_(std::move(lock)), conn_(&conn) {}

  Connection& conn() { return *conn_; }
  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_; }

 private:
  std::unique_lock<std::mutex> lock_;
  Connection* conn_;
};

// A file as the file system knows it, whatever its name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What follow_path() found at the store's path.
struct PathFollowed {
  enum class Kind {
    kSame,      // the file open is the one at the path: nothing done
    kRestored,  // nothing was there (file or folder deleted): the store was written back
    kReplaced,  // another file was there: kept as `kept_as`, the store written back
  };
  Kind kind = Kind::kSame;
  std::filesystem::path kept_as;
};

class AppDb {
 public:
  // The database's file name inside the data folder.
  static constexpr const char* kFileName = "brimcast.db";

  // Creates `dir` (and parents) when missing, opens dir/brimcast.db in WAL journal
  // mode, turns foreign keys on, migrates the schema and seeds the default
  // settings. The folder is made 0700 and a new database file 0600 (its journal
  // and WAL follow). Refused, untouched: a folder or store of another account
  // (refuse_foreign_store), a store this user cannot write ("the store {file}
  // cannot be written: {reason}", never opened read-only), a store written by a
  // newer version (refuse_newer_schema). The clock must outlive the AppDb.
  static DbResult<std::shared_ptr<AppDb>> open(const std::filesystem::path& dir,
                                               const util::Clock& clock = util::system_clock());

  AppDb(const AppDb&) = delete;
  AppDb& operator=(const AppDb&) = delete;

  LockedConnection lock();
  // Waits for the statement or transaction under way, then closes the
  // connection: every later operation fails with "the database is closed". For
  // the orderly shutdown before a restart.
  void close();

  // Compares the file open with the file at brimcast.db's path (device and inode).
  // When the path is gone, the open store is written to a temporary file in the
  // folder (made again, 0700; the file 0600), renamed to the path and opened
  // there; when another file stands at the path, that file is first renamed
  // beside it to brimcast.db.replaced-<UTC yyyymmddThhmmssZ>. No row is lost: the
  // copy is taken under the lock. A failure leaves the open store as it was, to be
  // tried again at the next call. Holds the lock throughout.
  DbResult<PathFollowed> follow_path();

  // Set while minutes wait in memory because the store would not take them (the
  // capture tick sets and clears it); the lifecycle and the tray say so.
  void set_saving_paused(bool paused) { saving_paused_.store(paused); }
  bool saving_paused() const { return saving_paused_.load(); }

  const std::filesystem::path& folder() const { return dir_; }
  const util::Clock& clock() const { return conn_.clock(); }

 private:
  AppDb(Connection conn, std::filesystem::path dir, FileIdentity identity)
      : conn_(std::move(conn)), dir_(std::move(dir)), identity_(identity) {}

  std::mutex mutex_;
  Connection conn_;
  const std::filesystem::path dir_;
  FileIdentity identity_;  // of the file open; guarded by mutex_
  std::atomic<bool> saving_paused_{false};
};

// Fails when the folder `dir`, or the store in it, belongs to another account
// than `user`: "the data folder {dir} belongs to another account ({owner}); …" or
// "the store {file} belongs to another account ({owner}); …". What is not there
// yet passes. Only looks; for the start, before anything is made in the folder.
DbResult<void> refuse_foreign_store(const std::filesystem::path& dir, uid_t user = ::geteuid());

// Fails when this user cannot write the folder `dir` that holds the store (and
// its lock): "the store {dir}/brimcast.db cannot be written: its folder {dir}:
// {reason}". A folder not there yet passes. Only looks.
DbResult<void> refuse_unwritable_folder(const std::filesystem::path& dir);

// Narrows what an older build or a loose umask left readable by others, before
// the store is opened: the folder `dir` to 0700, brimcast.db and its journal,
// WAL and shared-memory files to 0600. What cannot be narrowed (owned by another
// user than `owner`, a read-only mount) is logged at warn level and left as it is.
void keep_store_private(const std::filesystem::path& dir, uid_t owner = ::geteuid());

}  // namespace db
