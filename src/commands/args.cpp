#include "commands/args.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "brimcast/api/bounded_json.h"
#include "shell/command.h"

namespace commands {
namespace {

// Describes a JSON value the way the error texts name it ("string \"x\"",
// "integer `-1`", "floating point `1.5`", "boolean `true`", "null", "map", "sequence").
std::string describe(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::null:
      return "null";
    case nlohmann::ordered_json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<uint64_t>());
    case nlohmann::ordered_json::value_t::number_float:
      // JSON has no text for NaN or infinity (dump() would print null).
      if (!std::isfinite(v.get<double>()))
        return fmt::format("floating point `{}`", v.get<double>());
      return fmt::format("floating point `{}`", v.dump());
    case nlohmann::ordered_json::value_t::string:
      return fmt::format("string {}", v.dump());
    case nlohmann::ordered_json::value_t::array:
      return "sequence";
    case nlohmann::ordered_json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const nlohmann::ordered_json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected);
}

std::string invalid_value(const nlohmann::ordered_json& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(v), expected);
}

// Whole numbers only; the bounds decide between "invalid value" and a value.
template <typename T>
util::Result<T, std::string> whole_number(const nlohmann::ordered_json& v,
                                          std::string_view expected) {
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
      return util::unexpected(invalid_value(v, expected));
    }
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (n > 0 &&
         static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
      return util::unexpected(invalid_value(v, expected));
    }
    return static_cast<T>(n);
  }
  return util::unexpected(invalid_type(v, expected));
}

}  // namespace

std::string invalid_args_text(std::string_view cmd, std::string_view key, std::string_view detail) {
  return shell::invalid_args_text(cmd, key, detail);
}

std::string missing_key_text(std::string_view cmd, std::string_view key) {
  return fmt::format("command {} missing required key {}", cmd, key);
}

std::string command_not_found_text(std::string_view cmd) {
  return fmt::format("Command {} not found", cmd);
}

nlohmann::ordered_json arguments_from(const nlohmann::json& given) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!given.is_object())
    return out;
  // The arguments object is the first level, so a value may hold one less.
  for (const auto& [key, value] : given.items()) {
    out[key] = api::json::nested_deeper_than(value, api::json::kMaxDepth - 1)
                   ? nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded)
                   : nlohmann::ordered_json(value);
  }
  return out;
}

Args::Result<const nlohmann::ordered_json*> Args::find(std::string_view key) const {
  if (!args_.is_object())
    return nullptr;
  auto it = args_.find(key);
  if (it == args_.end())
    return nullptr;
  if (it->is_discarded())
    return util::unexpected(invalid(key, api::json::nested_too_deep_text()));
  return &*it;
}

Args::Result<const nlohmann::ordered_json*> Args::require(std::string_view key) const {
  UTIL_TRY(const auto* v, find(key));
  if (!v)
    return util::unexpected(invalid(key, missing_key_text(cmd_, key)));
  return v;
}

std::string Args::invalid(std::string_view key, std::string_view detail) const {
  return invalid_args_text(cmd_, key, detail);
}

Args::Result<std::string> Args::text(std::string_view key) const {
  UTIL_TRY(const auto* v, require(key));
  if (!v->is_string())
    return util::unexpected(invalid(key, invalid_type(*v, "a string")));
  return v->get<std::string>();
}

Args::Result<bool> Args::boolean(std::string_view key) const {
  UTIL_TRY(const auto* v, require(key));
  if (!v->is_boolean())
    return util::unexpected(invalid(key, invalid_type(*v, "a boolean")));
  return v->get<bool>();
}

Args::Result<uint32_t> Args::u32(std::string_view key) const {
  UTIL_TRY(const auto* v, require(key));
  auto n = whole_number<uint32_t>(*v, "u32");
  if (!n)
    return util::unexpected(invalid(key, n.error()));
  return *n;
}

Args::Result<int64_t> Args::i64(std::string_view key) const {
  UTIL_TRY(const auto* v, require(key));
  auto n = whole_number<int64_t>(*v, "i64");
  if (!n)
    return util::unexpected(invalid(key, n.error()));
  return *n;
}

Args::Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  UTIL_TRY(const auto* v, find(key));
  if (!v || v->is_null())
    return std::optional<std::string>{};
  if (!v->is_string())
    return util::unexpected(invalid(key, invalid_type(*v, "a string")));
  return std::optional<std::string>{v->get<std::string>()};
}

Args::Result<std::optional<uint32_t>> Args::optional_u32(std::string_view key) const {
  UTIL_TRY(const auto* v, find(key));
  if (!v || v->is_null())
    return std::optional<uint32_t>{};
  auto n = whole_number<uint32_t>(*v, "u32");
  if (!n)
    return util::unexpected(invalid(key, n.error()));
  return std::optional<uint32_t>{*n};
}

}  // namespace commands
