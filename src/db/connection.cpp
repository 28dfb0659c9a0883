#include "db/connection.h"

#include <limits>
#include <utility>

namespace db {

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_NULL:
      return "Null";
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
  }
  return "Unknown";
}

}  // namespace

// ---- Row ----

DbError Row::type_error(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return DbError::column_type(index, name ? name : "",
                              type_name(sqlite3_column_type(stmt_, index)));
}

bool Row::is_null(int index) const {
  return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

DbResult<int64_t> Row::get_int64(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) {
    return util::unexpected(type_error(index));
  }
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, index));
}

DbResult<int32_t> Row::get_int32(int index) const {
  auto v = get_int64(index);
  if (!v) {
    return util::unexpected(std::move(v).error());
  }
  if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) {
    const char* name = sqlite3_column_name(stmt_, index);
    return util::unexpected(DbError::out_of_range(index, name ? name : "", *v));
  }
  return static_cast<int32_t>(*v);
}

DbResult<double> Row::get_double(int index) const {
  int type = sqlite3_column_type(stmt_, index);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    return util::unexpected(type_error(index));
  }
  return sqlite3_column_double(stmt_, index);
}

DbResult<std::string> Row::get_text(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) {
    return util::unexpected(type_error(index));
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  int n = sqlite3_column_bytes(stmt_, index);
  return std::string(p ? p : "", static_cast<size_t>(n));
}

DbResult<std::optional<int64_t>> Row::get_optional_int64(int index) const {
  if (is_null(index)) {
    return std::optional<int64_t>{};
  }
  auto v = get_int64(index);
  if (!v) {
    return util::unexpected(std::move(v).error());
  }
  return std::optional<int64_t>(*v);
}

DbResult<std::optional<double>> Row::get_optional_double(int index) const {
  if (is_null(index)) {
    return std::optional<double>{};
  }
  auto v = get_double(index);
  if (!v) {
    return util::unexpected(std::move(v).error());
  }
  return std::optional<double>(*v);
}

DbResult<std::optional<std::string>> Row::get_optional_text(int index) const {
  if (is_null(index)) {
    return std::optional<std::string>{};
  }
  auto v = get_text(index);
  if (!v) {
    return util::unexpected(std::move(v).error());
  }
  return std::optional<std::string>(std::move(*v));
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

DbResult<void> Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) {
    return util::unexpected(DbError::engine(rc, std::string(sqlite3_errmsg(db_))));
  }
  return {};
}

DbResult<void> Statement::bind(int index, int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

DbResult<void> Statement::bind(int index, int32_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

DbResult<void> Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

DbResult<void> Statement::bind(int index, std::string_view value) {
  // SQLite binds a null pointer as NULL; an empty view is still the empty text.
  const char* data = value.data() != nullptr ? value.data() : "";
  return check_bind(
      sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

DbResult<void> Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

DbResult<void> Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

DbResult<void> Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}

DbResult<std::optional<Row>> Statement::next() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    return std::optional<Row>(Row(stmt_));
  }
  if (rc == SQLITE_DONE) {
    return std::optional<Row>{};
  }
  int ext = sqlite3_extended_errcode(db_);
  return util::unexpected(DbError::engine(ext ? ext : rc, std::string(sqlite3_errmsg(db_))));
}

DbResult<void> Statement::run() {
  for (;;) {
    auto row = next();
    if (!row) {
      return util::unexpected(std::move(row).error());
    }
    if (!row->has_value()) {
      return {};
    }
  }
}

// ---- Connection ----

DbResult<Connection> Connection::open(const std::string& path, const util::Clock& clock) {
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    DbError err =
        DbError::engine(raw ? sqlite3_extended_errcode(raw) : rc,
                        raw ? std::optional<std::string>(sqlite3_errmsg(raw)) : std::nullopt);
    sqlite3_close(raw);
    return util::unexpected(std::move(err));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(kBusyTimeout.count()));
  return Connection(raw, &clock);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), clock_(other.clock_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    clock_ = other.clock_;
  }
  return *this;
}

Connection::~Connection() {
  sqlite3_close_v2(db_);
}

DbError Connection::last_error() const {
  return DbError::engine(sqlite3_extended_errcode(db_), std::string(sqlite3_errmsg(db_)));
}

DbError Connection::error_from(int rc) const {
  int ext = sqlite3_extended_errcode(db_);
  return DbError::engine(ext ? ext : rc, std::string(sqlite3_errmsg(db_)));
}

void Connection::close() {
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

namespace {
DbError closed_error() {
  return DbError::engine(SQLITE_MISUSE, std::string("the database is closed"));
}
}  // namespace

DbResult<Statement> Connection::prepare(std::string_view sql) {
  if (db_ == nullptr) {
    return util::unexpected(closed_error());
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return util::unexpected(error_from(rc));
  }
  if (stmt == nullptr) {
    // Only white space or comments: treat as an error, a caller always means a statement.
    return util::unexpected(DbError::engine(SQLITE_MISUSE, std::string("empty statement")));
  }
  return Statement(db_, stmt);
}

DbResult<void> Connection::execute_batch(std::string_view sql) {
  if (db_ == nullptr) {
    return util::unexpected(closed_error());
  }
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return util::unexpected(error_from(rc));
    }
    p = tail ? tail : end;
    if (stmt == nullptr) {
      continue;  // white space or a comment between statements
    }
    Statement s(db_, stmt);
    if (auto r = s.run(); !r) {
      return r;
    }
  }
  return {};
}

// ---- ScopedBusyTimeout ----

ScopedBusyTimeout::ScopedBusyTimeout(Connection& conn, std::chrono::milliseconds wait)
    : conn_(conn) {
  if (conn_.handle() != nullptr) {
    sqlite3_busy_timeout(conn_.handle(), static_cast<int>(wait.count()));
  }
}

ScopedBusyTimeout::~ScopedBusyTimeout() {
  if (conn_.handle() != nullptr) {
    sqlite3_busy_timeout(conn_.handle(), static_cast<int>(kBusyTimeout.count()));
  }
}

// ---- Transaction ----

DbResult<Transaction> Transaction::begin(Connection& conn) {
  return start(conn, "BEGIN DEFERRED");
}

DbResult<Transaction> Transaction::begin_immediate(Connection& conn) {
  return start(conn, "BEGIN IMMEDIATE");
}

DbResult<Transaction> Transaction::start(Connection& conn, const char* begin_sql) {
  if (auto r = conn.execute_batch(begin_sql); !r) {
    return util::unexpected(std::move(r).error());
  }
  return Transaction(&conn);
}

Transaction::Transaction(Transaction&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

Transaction::~Transaction() {
  if (conn_ != nullptr && !sqlite3_get_autocommit(conn_->handle())) {
    sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

DbResult<void> Transaction::commit() {
  Connection* conn = std::exchange(conn_, nullptr);
  if (conn == nullptr) {
    return util::unexpected(
        DbError::engine(SQLITE_MISUSE, std::string("transaction already ended")));
  }
  auto r = conn->execute_batch("COMMIT");
  if (!r && !sqlite3_get_autocommit(conn->handle())) {
    // A failed COMMIT can leave the transaction open; end it so the connection is usable.
    sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return r;
}

}  // namespace db
