// Args: reads the named arguments of one UI command out of its JSON object, with the
// error texts the UI shows when an argument is missing or has the wrong type.
// Keys the command does not ask for are ignored; a non-object argument value counts
// as an object without keys. An argument nested too deep to be read (a discarded
// value) is refused with "nested deeper than 64 levels" when the command takes it.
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

// The page's arguments (a JSON object) as the commands read them: each value is
// copied, except one that nests more levels than outside JSON may, which becomes a
// discarded value without being copied.
nlohmann::ordered_json arguments_from(const nlohmann::json& given);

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
  // The value under key, or none when absent; one too deep to read is refused.
  Result<const nlohmann::ordered_json*> find(std::string_view key) const;
  // The same, with absence refused as a missing key.
  Result<const nlohmann::ordered_json*> require(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view detail) const;

  std::string_view cmd_;
  const nlohmann::ordered_json& args_;
};

}  // namespace commands
