// Result<T, E>: a value or an error, returned across module borders instead of
// throwing. A small stand-in for std::expected (C++23), with the same spelling
// for the parts we use: has_value(), value(), error(), operator bool, operator*.
//
// A Result is a plain value type; it has no thread-safety of its own.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace util {

template <typename E>
struct Unexpected {
  E error;
};

template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(e)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : v_(std::in_place_index<0>, v) {}  // NOLINT(google-explicit-constructor)
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}  // NOLINT
  template <typename G>
  Result(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}  // NOLINT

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
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!has_value());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!has_value());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(v_));
  }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> v_;
};

// Result<void, E>: success carries nothing.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <typename G>
  Result(Unexpected<G> u) : err_(std::move(u.error)), ok_(false) {}  // NOLINT

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const { assert(ok_); }
  E& error() & {
    assert(!ok_);
    return err_;
  }
  const E& error() const& {
    assert(!ok_);
    return err_;
  }
  E&& error() && {
    assert(!ok_);
    return std::move(err_);
  }

 private:
  E err_{};
  bool ok_ = true;
};

}  // namespace util

// Early return on error, for functions that themselves return a util::Result:
//   UTIL_TRY(auto stmt, conn.prepare(sql));   // declares stmt from the value
//   UTIL_TRY(out.count, row.get_int64(0));    // assigns to an existing lvalue
//   UTIL_TRY_VOID(stmt.bind(1, key));         // for a Result<void, E>
// On error the caller returns util::unexpected(<the error>).
#define UTIL_TRY_CONCAT_INNER(a, b) a##b
#define UTIL_TRY_CONCAT(a, b) UTIL_TRY_CONCAT_INNER(a, b)
#define UTIL_TRY_IMPL(tmp, var, expr)                  \
  auto tmp = (expr);                                   \
  if (!tmp) {                                          \
    return ::util::unexpected(std::move(tmp).error()); \
  }                                                    \
  var = std::move(tmp).value()
#define UTIL_TRY(var, expr) UTIL_TRY_IMPL(UTIL_TRY_CONCAT(util_try_, __LINE__), var, expr)
#define UTIL_TRY_VOID(expr)                                         \
  do {                                                              \
    if (auto util_try_void_ = (expr); !util_try_void_) {            \
      return ::util::unexpected(std::move(util_try_void_).error()); \
    }                                                               \
  } while (0)
