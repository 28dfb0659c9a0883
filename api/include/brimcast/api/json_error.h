// JsonError and JsonResult<T>: what the wire-record readers and writers return
// instead of throwing. A JsonError carries a category (so a file reader can tell a
// truncated text from a wrong one) and the display text, which for reader errors
// ends with " at line L column C".
//
// Plain value types; no thread-safety of their own.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace api {

struct JsonError {
  enum class Category {
    // Not JSON at all (bad token, trailing characters).
    kSyntax,
    // JSON, but not the record: wrong type, missing or duplicate field, wrong length.
    kData,
    // The text ended before the value did.
    kEof,
    // JSON nested deeper than the reader takes (see bounded_json.h).
    kTooDeep,
    // A value could not be written (e.g. a string that is not UTF-8).
    kWrite,
  };
  Category category = Category::kSyntax;
  std::string message;

  const std::string& to_string() const { return message; }
};

// A value or a JsonError.
template <typename T>
class [[nodiscard]] JsonResult {
 public:
  JsonResult(T value) : value_(std::move(value)) {}          // NOLINT(google-explicit-constructor)
  JsonResult(JsonError error) : error_(std::move(error)) {}  // NOLINT

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  const T* operator->() const { return &*value_; }
  const JsonError& error() const { return error_; }

 private:
  std::optional<T> value_;
  JsonError error_;
};

}  // namespace api
