// Args: reads the named arguments of one UI command out of its JSON object, with the
// error texts the UI shows when an argument is missing or has the wrong type.
// Keys the command does not ask for are ignored; a non-object argument value counts
// as an object without keys.
//
// An Args is a view over a JSON value owned by the caller; it is used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace commands {

// "invalid args `{key}` for command `{cmd}`: {detail}"
std::string invalid_args_text(std::string_view cmd, std::string_view key, std::string_view detail);
// "command {cmd} missing required key {key}"
std::string missing_key_text(std::string_view cmd, std::string_view key);
// "Command {cmd} not found"
std::string command_not_found_text(std::string_view cmd);

class Args {
 public:
  Args(std::string_view cmd, const nlohmann::ordered_json& args) : cmd_(cmd), args_(args) {}
  // The arguments must outlive the view.
  Args(std::string_view cmd, nlohmann::ordered_json&& args) = delete;

  template <typename T>
  using Result = util::Result<T, std::string>;

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<uint32_t> u32(std::string_view key) const;
  Result<int64_t> i64(std::string_view key) const;
  // Null and an absent key both mean none.
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<uint32_t>> optional_u32(std::string_view key) const;

 private:
  const nlohmann::ordered_json* find(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view detail) const;

  std::string_view cmd_;
  const nlohmann::ordered_json& args_;
};

}  // namespace commands
