// Invocations from the pages and the app's command handler.
//
// Threading: the command handler runs on the main thread, one invocation at a
// time. It may answer the Reply at once or later from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/reply.h"

namespace shell {

struct Invocation {
  std::string cmd;      // e.g. "get_lifecycle_state" or "plugin:app|version"
  nlohmann::json args;  // always a JSON object (empty when the page sent none); an
                        // argument nested too deep to read is a discarded value
  std::string label;    // label of the window whose page invoked
};

// The app's command handler (its dispatcher). Returns false to decline a
// command it does not know; the shell then answers "Command <cmd> not found".
// Names starting with "plugin:" never reach it: the shell answers those itself.
using CommandHandler = std::function<bool(const Invocation&, Reply)>;

// The shell's text for an unknown command: "Command <cmd> not found".
std::string command_not_found_text(const std::string& cmd);

// The text for an argument a command refuses:
// "invalid args `<key>` for command `<cmd>`: <detail>".
std::string invalid_args_text(std::string_view cmd, std::string_view key, std::string_view detail);

}  // namespace shell
