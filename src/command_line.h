// command_line: what the executable answers without starting. `--help` (`-h`)
// prints a short usage and `--version` (`-V`) prints "<product> <version>"; either ends the
// process with 0 before the single-instance lock, a window system or the user's
// folders are touched, so asking for them never reaches a running instance.
// Every other argument is left to start-up (and a second launch hands it over).
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brimcast::command_line {

// The text to print for these arguments (argv without argv[0]), or none when the
// app is to start. `--help` or `-h` wins over `--version` or `-V` wherever each stands.
std::optional<std::string> answer_without_starting(const std::vector<std::string>& args);

// The usage `--help` prints.
std::string usage_text();

// The line `--version` prints, e.g. "Brimcast 0.1.1".
std::string version_text();

}  // namespace brimcast::command_line
