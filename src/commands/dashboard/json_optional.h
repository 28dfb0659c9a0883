// An optional value as JSON: the value, or null when there is none.
//
// Pure; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace commands::dashboard {

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace commands::dashboard
