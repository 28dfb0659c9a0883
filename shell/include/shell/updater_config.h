// The updater's configuration: where the update feed is, which key signs the
// packages and which package name their signatures carry.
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
  // The first word of a release's trusted comment ("brimcast").
  std::string package_name;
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
