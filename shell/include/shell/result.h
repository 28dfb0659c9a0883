// Status and Result<T>: what the shell returns instead of throwing. The error is
// always a display text (the shell's own wording, or the text of the failing
// system call) so callers can hand it to the UI or a log line unchanged.
//
// Plain value types with no thread-safety of their own.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace shell {

// Success, or an error text.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status ok() { return Status(); }
  static Status error(std::string message) {
    Status s;
    s.ok_ = false;
    s.message_ = std::move(message);
    return s;
  }

  bool is_ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Empty on success.
  const std::string& message() const { return message_; }

 private:
  bool ok_ = true;
  std::string message_;
};

// Error marker so Result<std::string> can tell a value from an error.
struct Error {
  std::string message;
};

// A value of T, or an error text. Same spelling as util::Result for the parts
// used: has_value(), value(), error(), operator bool, operator*, operator->.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : v_(std::in_place_index<0>, v) {}                  // NOLINT
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}            // NOLINT
  Result(Error e) : v_(std::in_place_index<1>, std::move(e.message)) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const {
    assert(!has_value());
    return std::get<1>(v_);
  }
  Status status() const { return has_value() ? Status::ok() : Status::error(error()); }

 private:
  std::variant<T, std::string> v_;
};

}  // namespace shell
