// A thin RAII layer over the sqlite3 C API: Connection (owns the handle), Statement
// (owns a prepared statement), Row (a view of the current result row) and
// Transaction (rolls back unless committed). Every call returns util::Result with a
// DbError; nothing throws.
//
// None of these types is thread-safe: the connection is opened without SQLite's own
// mutex, and AppDb's lock serialises every use. A Statement or Transaction must not
// outlive the Connection it came from.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/error.h"
#include "util/clock.h"
#include "util/result.h"

namespace db {

template <typename T>
using DbResult = util::Result<T, DbError>;

class Statement;

// How long a statement that meets another connection's lock waits before it fails.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// One row of a stepped statement. Readers check the stored type: an integer reader
// takes only INTEGER, a real reader INTEGER or REAL, a text reader only TEXT; the
// optional readers also take NULL.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  DbResult<int64_t> get_int64(int index) const;
  DbResult<int32_t> get_int32(int index) const;
  DbResult<double> get_double(int index) const;
  DbResult<std::string> get_text(int index) const;
  DbResult<std::optional<int64_t>> get_optional_int64(int index) const;
  DbResult<std::optional<double>> get_optional_double(int index) const;
  DbResult<std::optional<std::string>> get_optional_text(int index) const;
  bool is_null(int index) const;

 private:
  DbError type_error(int index) const;
  sqlite3_stmt* stmt_;
};

class Statement {
 public:
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  // Parameters are numbered from 1, as in "?1".
  DbResult<void> bind(int index, int64_t value);
  DbResult<void> bind(int index, int32_t value);
  DbResult<void> bind(int index, double value);
  DbResult<void> bind(int index, std::string_view value);
  DbResult<void> bind(int index, const std::optional<double>& value);
  DbResult<void> bind(int index, const std::optional<std::string>& value);
  DbResult<void> bind_null(int index);

  // Runs the statement one step: a Row while rows come, nothing when it is done.
  DbResult<std::optional<Row>> next();
  // Runs a statement that yields no rows (or whose rows are not wanted) to its end.
  DbResult<void> run();

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  DbResult<void> check_bind(int rc);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  // Opens (creating if missing) the database file read-write, URI names accepted,
  // without SQLite's per-connection mutex, with extended result codes and a busy
  // timeout of kBusyTimeout. The clock is what the store reads "now" from; it must
  // outlive the connection.
  static DbResult<Connection> open(const std::string& path, const util::Clock& clock);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  DbResult<Statement> prepare(std::string_view sql);
  // Executes one or more statements separated by semicolons, in order; stops at the
  // first failure.
  DbResult<void> execute_batch(std::string_view sql);

  // Closes the handle now; later prepare() and execute_batch() fail with "the
  // database is closed". Statements of the connection must be gone.
  void close();

  // The last engine error of this connection as a DbError.
  DbError last_error() const;
  // The given result code with this connection's message.
  DbError error_from(int rc) const;

  const util::Clock& clock() const { return *clock_; }
  sqlite3* handle() const { return db_; }

 private:
  Connection(sqlite3* db, const util::Clock* clock) : db_(db), clock_(clock) {}
  sqlite3* db_ = nullptr;
  const util::Clock* clock_ = nullptr;
};

// For as long as it lives, statements of `conn` wait at most `wait` for another
// connection's lock instead of kBusyTimeout, which comes back when it goes. For
// background writes that are kept and tried again later: they must not hold the
// store's lock (and every command waiting for it) through a long wait.
class ScopedBusyTimeout {
 public:
  ScopedBusyTimeout(Connection& conn, std::chrono::milliseconds wait);
  ~ScopedBusyTimeout();
  ScopedBusyTimeout(const ScopedBusyTimeout&) = delete;
  ScopedBusyTimeout& operator=(const ScopedBusyTimeout&) = delete;

 private:
  Connection& conn_;
};

// A transaction. Destroying it without commit() rolls it back.
class Transaction {
 public:
  // Deferred: takes no lock until its first statement.
  static DbResult<Transaction> begin(Connection& conn);
  // Immediate: takes the write lock at once, so what it reads stays as it was
  // until the commit, whoever else has the file open.
  static DbResult<Transaction> begin_immediate(Connection& conn);

  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  DbResult<void> commit();

 private:
  static DbResult<Transaction> start(Connection& conn, const char* begin_sql);
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

// Binds the arguments to ?1, ?2, … in order; stops at the first failure.
template <typename... Args>
DbResult<void> bind_all(Statement& stmt, const Args&... args) {
  int index = 1;
  DbResult<void> result;
  (void)index;  // unused when there are no arguments
  (void)((result = stmt.bind(index++, args), result.has_value()) && ...);
  return result;
}

// Prepares the statement and binds the arguments to ?1, ?2, … in order.
template <typename... Args>
DbResult<Statement> prepare_bound(Connection& conn, std::string_view sql, const Args&... args) {
  UTIL_TRY(auto stmt, conn.prepare(sql));
  UTIL_TRY_VOID(bind_all(stmt, args...));
  return DbResult<Statement>(std::move(stmt));
}

// Prepares the statement, binds the arguments to ?1, ?2, … and runs it to its end.
template <typename... Args>
DbResult<void> execute(Connection& conn, std::string_view sql, const Args&... args) {
  UTIL_TRY(auto stmt, prepare_bound(conn, sql, args...));
  return stmt.run();
}

// Steps the statement to its end, calling fn(const Row&) -> DbResult<void> for each
// row; stops at the first failure.
template <typename Fn>
DbResult<void> for_each_row(Statement& stmt, Fn&& fn) {
  for (;;) {
    UTIL_TRY(auto row, stmt.next());
    if (!row) {
      return {};
    }
    UTIL_TRY_VOID(fn(*row));
  }
}

}  // namespace db
