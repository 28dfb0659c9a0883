// The updater's configuration: where the update feed is and which key signs
// the packages. The shell only holds it for now; the check, download and
// install flow builds on it.
//
// Plain value type; expand_endpoint is a pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct UpdaterConfig {
  // Each may hold "{{target}}", "{{arch}}" and "{{current_version}}".
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public key file
  std::string install_mode = "passive";
};

// Replaces every "{{target}}", "{{arch}}" and "{{current_version}}".
std::string expand_endpoint(std::string_view endpoint_template, std::string_view target,
                            std::string_view arch, std::string_view current_version);

// The values the running platform has: "linux" and "x86_64" (the machine
// the program was built for).
std::string_view update_target();
std::string_view update_arch();

}  // namespace shell
