#include "config/app_config.h"

#include <string>

#include "config/app_config_values.h"

namespace config {

std::string build_content_security_policy(std::string_view ingest_origin,
                                          std::string_view assets_origin) {
  std::string csp = "default-src 'self'; script-src 'self'; connect-src 'self'";
  for (std::string_view origin : {ingest_origin, assets_origin}) {
    if (!origin.empty()) {
      csp += ' ';
      csp += origin;
    }
  }
  csp += "; img-src 'self' data:; style-src 'self' 'unsafe-inline'";
  return csp;
}

namespace {

AppConfig make_config() {
  AppConfig c;
  c.product_name = BRIMCAST_CFG_PRODUCT_NAME;
  c.version = BRIMCAST_CFG_VERSION;
  c.identifier = BRIMCAST_CFG_IDENTIFIER;
  c.package_name = BRIMCAST_CFG_PACKAGE_NAME;
  c.description = BRIMCAST_CFG_DESCRIPTION;
  c.data_folder_name = c.identifier;
  c.config_folder_name = c.identifier;
  c.database_file_name = "brimcast.db";
  c.device_file_name = "device.json";
  c.analytics_ingest_origin = BRIMCAST_CFG_ANALYTICS_INGEST_ORIGIN;
  c.analytics_assets_origin = BRIMCAST_CFG_ANALYTICS_ASSETS_ORIGIN;
  c.content_security_policy =
      build_content_security_policy(c.analytics_ingest_origin, c.analytics_assets_origin);
  c.cloud_api_base_url = BRIMCAST_CFG_CLOUD_API_BASE_URL;
  c.updater.endpoint_template = std::string(BRIMCAST_CFG_UPDATE_HOST) +
                                "/v1/desktop-updates/{{target}}/{{arch}}/{{current_version}}";
  c.updater.pubkey = BRIMCAST_CFG_UPDATER_PUBKEY;
  c.updater.windows_install_mode = "passive";
  // Only what the UI calls: event subscription, window dragging, the update flow,
  // the restart after an update and the version shown in Settings.
  c.permitted_shell_commands = {
      "plugin:event|listen",    "plugin:event|unlisten",   "plugin:window|start_dragging",
      "plugin:updater|check",   "plugin:updater|download", "plugin:updater|install",
      "plugin:process|restart", "plugin:app|version",
  };
  c.site_origin = BRIMCAST_CFG_SITE_ORIGIN;
  c.contact_email = BRIMCAST_CFG_CONTACT_EMAIL;
  return c;
}

}  // namespace

const AppConfig& app_config() {
  static const AppConfig config = make_config();
  return config;
}

}  // namespace config

namespace config {

std::optional<std::string> default_window_icon() {
  auto icon = shell::load_asset(embedded_icons(), "/32x32.png");
  if (!icon)
    return std::nullopt;
  return std::move(icon->body);
}

std::vector<std::string> window_icons() {
  std::vector<std::string> pngs;
  for (const char* path : {"/32x32.png", "/128x128.png", "/128x128@2x.png"}) {
    if (auto icon = shell::load_asset(embedded_icons(), path))
      pngs.push_back(std::move(icon->body));
  }
  return pngs;
}

}  // namespace config
