#include "analytics/native_analytics.h"

#include "analytics/crash_report.h"
#include "util/unicode_space.h"
#include "util/utf8.h"

namespace analytics {
namespace {

// One process-wide client at a time, as the crash handlers serve only one.
std::atomic<bool> g_installed{false};

}  // namespace

std::string choose_project_key(const char* env_value, std::string_view built_in) {
  if (env_value != nullptr) {
    const std::string_view value(env_value);
    if (util::valid_utf8(value) && !util::is_blank(value)) {
      return std::string(value);
    }
  }
  return std::string(built_in);
}

std::optional<Json> decorate_native_event(Json event, bool enabled,
                                          std::string_view install_user_id) {
  if (!enabled) {
    return std::nullopt;
  }
  if (!event.is_object()) {
    return event;
  }
  Json& properties = event["properties"];
  if (!properties.is_object()) {
    properties = Json::object();
  }
  const std::pair<const char*, std::string> stamped[] = {
      {"analytics_stream", std::string(kStream)},
      {"install_user_id", std::string(install_user_id)},
      {"platform", std::string(kPlatform)},
      {"app_version", BRIMCAST_VERSION},
  };
  for (const auto& [key, value] : stamped) {
    properties.erase(key);
    properties[key] = value;
  }
  return event;
}

NativeAnalyticsState::NativeAnalyticsState(std::shared_ptr<std::atomic<bool>> enabled,
                                           std::unique_ptr<CaptureClient> client)
    : enabled_(std::move(enabled)), client_(std::move(client)) {}

NativeAnalyticsState::~NativeAnalyticsState() {
  uninstall_crash_handlers();
  client_.reset();
  g_installed.store(false);
}

util::Result<std::shared_ptr<NativeAnalyticsState>, std::string> NativeAnalyticsState::initialize(
    std::string install_user_id, bool enabled, const InitOptions& options) {
  if (g_installed.exchange(true)) {
    return util::unexpected(std::string("native analytics are already installed"));
  }
  auto flag = std::make_shared<std::atomic<bool>>(enabled);
  CaptureOptions capture;
  capture.project_key =
      choose_project_key(std::getenv(kProjectKeyEnv.data()), options.built_in_key);
  capture.ingest_origin = options.ingest_origin;
  capture.before_send = [flag, install_user_id](Json event) {
    return decorate_native_event(std::move(event), flag->load(std::memory_order_relaxed),
                                 install_user_id);
  };
  auto client = std::make_unique<CaptureClient>(std::move(capture));
  install_crash_handlers(client.get(), install_user_id, options.crash_marker);
  hand_over_crash_marker(options.crash_marker, *client, install_user_id, enabled);
  return std::shared_ptr<NativeAnalyticsState>(
      new NativeAnalyticsState(std::move(flag), std::move(client)));
}

}  // namespace analytics
