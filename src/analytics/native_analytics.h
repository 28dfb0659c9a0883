// Native analytics: the process-wide analytics client of the native side, which
// reports only the process's own crashes — an uncaught exception at once, a fatal
// signal as a marker file that the next start sends (or deletes unsent while
// analytics are off). A before-send hook drops every event while the user has
// turned analytics off and otherwise stamps four properties on it.
//
// Threading: initialize() is called once, on the main thread, by the setup hook.
// The flag is written by set_setting on the main thread and read by the hook on
// whatever thread sends; a relaxed atomic is enough, nothing else depends on it.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/capture_client.h"
#include "util/result.h"

namespace analytics {

inline constexpr std::string_view kStream = "desktop";
inline constexpr std::string_view kPlatform = "linux";
inline constexpr std::string_view kProjectKeyEnv = "BRIMCAST_POSTHOG_KEY";

// The project key: the environment's value as it stands when it holds more than
// white space (and is valid UTF-8), else the built-in one.
std::string choose_project_key(const char* env_value, std::string_view built_in);

// The hook's body: none while disabled; otherwise the event with `analytics_stream`,
// `install_user_id`, `platform` and `app_version` set last in this order, replacing
// properties of the same name.
std::optional<Json> decorate_native_event(Json event, bool enabled,
                                          std::string_view install_user_id);

struct InitOptions {
  std::string ingest_origin;
  std::string built_in_key;
  // Where a fatal signal leaves its marker for the next start.
  std::filesystem::path crash_marker;
};

class NativeAnalyticsState {
 public:
  // Makes the client with the hook, installs it as the process-wide client with the
  // crash handlers, and hands over a crash marker left by the previous run. Fails
  // while another state is alive; the handlers before it come back when it goes.
  static util::Result<std::shared_ptr<NativeAnalyticsState>, std::string> initialize(
      std::string install_user_id, bool enabled, const InitOptions& options);

  ~NativeAnalyticsState();
  NativeAnalyticsState(const NativeAnalyticsState&) = delete;
  NativeAnalyticsState& operator=(const NativeAnalyticsState&) = delete;

  bool enabled() const { return enabled_->load(std::memory_order_relaxed); }
  void set_enabled(bool on) { enabled_->store(on, std::memory_order_relaxed); }
  const std::shared_ptr<std::atomic<bool>>& flag() const { return enabled_; }

 private:
  NativeAnalyticsState(std::shared_ptr<std::atomic<bool>> enabled,
                       std::unique_ptr<CaptureClient> client);

  std::shared_ptr<std::atomic<bool>> enabled_;
  std::unique_ptr<CaptureClient> client_;
};

// The enabled rule of the stored setting: anything but exactly "false" is on.
inline bool enabled_from_setting(const std::optional<std::string>& value) {
  return !(value && *value == "false");
}

}  // namespace analytics
