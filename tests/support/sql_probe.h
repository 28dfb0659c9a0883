// Small helpers for tests that look into a database file behind the store's back:
// run a query on a connection and collect its rows as text. Single-threaded use.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/connection.h"

namespace testsupport {

// Every row of `sql`, each column as text ("NULL" for NULL).
inline std::vector<std::vector<std::string>> query_rows(db::Connection& conn,
                                                        const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    return {{"PREPARE ERROR: " + std::string(sqlite3_errmsg(conn.handle()))}};
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
        row.emplace_back("NULL");
      } else {
        row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
      }
    }
    out.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return out;
}

// The single value of a one-row, one-column query.
inline std::string query_one(db::Connection& conn, const std::string& sql) {
  auto rows = query_rows(conn, sql);
  if (rows.size() != 1 || rows[0].size() != 1) {
    return "<" + std::to_string(rows.size()) + " rows>";
  }
  return rows[0][0];
}

}  // namespace testsupport
