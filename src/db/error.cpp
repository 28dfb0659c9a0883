#include "db/error.h"

#include <sqlite3.h>

#include <utility>

namespace db {

DbError DbError::engine(int extended_code, std::optional<std::string> message) {
  DbError e;
  e.kind = DbErrorKind::kEngine;
  e.primary_code = extended_code & 0xff;
  e.extended_code = extended_code;
  e.message = std::move(message);
  return e;
}

DbError DbError::no_row() {
  DbError e;
  e.kind = DbErrorKind::kNoRow;
  return e;
}

DbError DbError::invalid_key(std::string text) {
  DbError e;
  e.kind = DbErrorKind::kInvalidKey;
  e.message = std::move(text);
  return e;
}

DbError DbError::conversion(std::string cause) {
  DbError e;
  e.kind = DbErrorKind::kConversion;
  e.message = std::move(cause);
  return e;
}

DbError DbError::column_type(int index, std::string name, std::string type) {
  DbError e;
  e.kind = DbErrorKind::kColumnType;
  e.column_index = index;
  e.column_name = std::move(name);
  e.value_type = std::move(type);
  return e;
}

DbError DbError::out_of_range(int index, std::string name, long long value) {
  DbError e;
  e.kind = DbErrorKind::kOutOfRange;
  e.column_index = index;
  e.column_name = std::move(name);
  e.value_type = std::to_string(value);
  return e;
}

std::string DbError::to_string() const {
  switch (kind) {
    case DbErrorKind::kEngine:
      if (message && !message->empty()) {
        return *message;
      }
      return sqlite3_errstr(extended_code);
    case DbErrorKind::kNoRow:
      return "Query returned no rows";
    case DbErrorKind::kInvalidKey:
      return "Invalid parameter name: " + message.value_or("");
    case DbErrorKind::kConversion:
      return message.value_or("conversion failure");
    case DbErrorKind::kColumnType:
      return "Invalid column type " + value_type + " at index: " + std::to_string(column_index) +
             ", name: " + column_name;
    case DbErrorKind::kOutOfRange:
      return "Integer " + value_type + " out of range at index " + std::to_string(column_index) +
             ", name: " + column_name;
  }
  return "database error";
}

}  // namespace db
