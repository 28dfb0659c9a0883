// AppConfig: the application's built-in configuration — identity and version, the
// folder names the identifier decides, the content security policy of every page,
// the update feed and its signature key, the shell commands the web UI may call,
// the product's web site and contact address, and the embedded web UI.
//
// The values come from one generated header (app_config_values.h, written by CMake
// from its cache settings, which carry the built-in defaults), so the build is the
// single place a deployment changes them. The record is immutable after start-up:
// any thread may read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.h"

namespace config {

struct UpdaterConfig {
  // The feed URL with the placeholders {{target}}, {{arch}} and {{current_version}}.
  std::string endpoint_template;
  // Base64 text of a two-line minisign public key (comment line and key line).
  std::string pubkey;
  // Only meaningful for Windows installers; kept so the record is complete.
  std::string windows_install_mode;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  // Names of the per-user folders below $XDG_DATA_HOME and $XDG_CONFIG_HOME.
  std::string data_folder_name;
  std::string config_folder_name;
  std::string database_file_name;
  std::string device_file_name;
  // The policy text sent with every page, directives separated by "; ".
  std::string content_security_policy;
  std::string analytics_ingest_origin;
  std::string analytics_assets_origin;
  std::string cloud_api_base_url;
  UpdaterConfig updater;
  // Shell commands the UI may call, each as "plugin:<family>|<command>".
  std::vector<std::string> permitted_shell_commands;
  // The product web site's origin (scheme and host, no trailing slash).
  std::string site_origin;
  std::string contact_email;
};

// The configuration built into this executable.
const AppConfig& app_config();

// Builds the policy text from the two analytics origins, in the directive order the
// pages expect.
std::string build_content_security_policy(std::string_view ingest_origin,
                                          std::string_view assets_origin);

// The table generated at build time from ui/dist; empty when the UI was not built.
shell::AssetTable embedded_assets();

// The images of icons/ ("/32x32.png", "/128x128.png", "/128x128@2x.png"),
// generated at build time like the UI table.
shell::AssetTable embedded_icons();

// The default window icon, which the tray shows: the bytes of "/32x32.png", or
// none when the build has no such image.
std::optional<std::string> default_window_icon();

// The window icon set, smallest first: the bytes of "/32x32.png", "/128x128.png"
// and "/128x128@2x.png" (256 × 256), those the build has.
std::vector<std::string> window_icons();

}  // namespace config
