// AppDb: the one SQLite connection of the process (brimcast.db in the application
// data folder) behind a mutex. Repository functions take the AppDb and lock it for
// one statement or one transaction; code that needs several operations as one unit
// takes the lock itself with lock() and calls the functions that take a Connection.
//
// Thread-safe: any thread may call lock(); the guard serialises all use of the
// connection. Never take the lock twice on one thread (the mutex is not recursive),
// and never hold it together with the event buffer's lock.
#pragma once

#include <sys/types.h>
#include <unistd.h>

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

class AppDb {
 public:
  // The database's file name inside the data folder.
  static constexpr const char* kFileName = "brimcast.db";

  // Creates `dir` (and parents) when missing, opens dir/brimcast.db, turns foreign
  // keys on, migrates the schema and seeds the default settings. The folder is
  // made 0700 and a new database file 0600 (its journal and WAL follow). A store
  // this user cannot write (the file, or the folder that takes its journal) is
  // refused with "the store {file} cannot be written: {reason}", never opened
  // read-only. The clock must outlive the AppDb.
  static DbResult<std::shared_ptr<AppDb>> open(const std::filesystem::path& dir,
                                               const util::Clock& clock = util::system_clock());

  AppDb(const AppDb&) = delete;
  AppDb& operator=(const AppDb&) = delete;

  LockedConnection lock();
  // Waits for the statement or transaction under way, then closes the
  // connection: every later operation fails with "the database is closed". For
  // the orderly shutdown before a restart.
  void close();

  const util::Clock& clock() const { return conn_.clock(); }

 private:
  explicit AppDb(Connection conn) : conn_(std::move(conn)) {}

  std::mutex mutex_;
  Connection conn_;
};

// Narrows what an older build or a loose umask left readable by others, before
// the store is opened: the folder `dir` to 0700, brimcast.db and its journal,
// WAL and shared-memory files to 0600. What cannot be narrowed (owned by another
// user than `owner`, a read-only mount) is logged at warn level and left as it is.
void keep_store_private(const std::filesystem::path& dir, uid_t owner = ::geteuid());

}  // namespace db
