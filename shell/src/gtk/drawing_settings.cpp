#include "gtk/drawing_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace shell::gtk {

namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0';
}

bool software_gl_requested() {
  const char* v = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (v == nullptr) {
    return false;
  }
  const std::string_view value(v);
  return !value.empty() && value != "0" && value != "false";
}

}  // namespace

bool gpu_available(const std::filesystem::path& dri) {
  if (software_gl_requested()) {
    return false;
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dri, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("renderD", 0) == 0 && ::access(entry.path().c_str(), R_OK | W_OK) == 0) {
      return true;
    }
  }
  return false;
}

void apply_drawing_settings(WebKitSettings* settings, bool gpu) {
  if (!gpu && !env_set("WEBKIT_FORCE_COMPOSITING_MODE")) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace shell::gtk
