// DbError: the failure value of every store operation. It keeps the kinds callers
// tell apart (engine failure with SQLite's primary and extended result codes, no row,
// invalid key, conversion failure, column type) and renders the text commands show
// to the user and background tasks log.
//
// A plain value type; no thread-safety of its own.
#pragma once

#include <optional>
#include <string>

namespace db {

enum class DbErrorKind {
  // The engine reported a failure: codes and (usually) its message.
  kEngine,
  // A query that must yield a row yielded none.
  kNoRow,
  // A key or parameter name the operation does not know.
  kInvalidKey,
  // A value could not be converted for storage (e.g. JSON writing failed).
  kConversion,
  // A column held a type (or NULL) the reader cannot take.
  kColumnType,
  // An integer column held a value outside the range the reader takes.
  kOutOfRange,
};

struct DbError {
  DbErrorKind kind = DbErrorKind::kEngine;
  // kEngine: SQLite primary and extended result codes.
  int primary_code = 0;
  int extended_code = 0;
  // kEngine: the engine's message when it gave one. kInvalidKey / kConversion: the text.
  std::optional<std::string> message;
  // kColumnType / kOutOfRange: where and what.
  int column_index = -1;
  std::string column_name;
  std::string value_type;

  static DbError engine(int extended_code, std::optional<std::string> message);
  static DbError no_row();
  static DbError invalid_key(std::string text);
  static DbError conversion(std::string cause);
  static DbError column_type(int index, std::string name, std::string type);
  static DbError out_of_range(int index, std::string name, long long value);

  // The display text: what commands hand to the UI and tasks write to the log.
  std::string to_string() const;
};

}  // namespace db
