// Whether the session lets RECORD see the user's input: not in a Wayland session,
// whose X server (Xwayland) offers RECORD but hears only its own X clients.
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "commands/permissions.h"
#include "util/log.h"

namespace commands::permissions {
namespace {

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

bool is_socket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Where the compositor's socket would be for WAYLAND_DISPLAY, as libwayland looks:
// an absolute name as it is, any other in the runtime folder.
std::string wayland_socket_path() {
  const std::string_view name = env("WAYLAND_DISPLAY");
  if (name.empty())
    return {};
  if (name.front() == '/')
    return std::string(name);
  const std::string_view runtime = env("XDG_RUNTIME_DIR");
  if (runtime.empty() || runtime.front() != '/')
    return {};
  return std::string(runtime) + "/" + std::string(name);
}

}  // namespace

bool wayland_session() {
  if (env("XDG_SESSION_TYPE") == "wayland")
    return true;
  const std::string socket = wayland_socket_path();
  return !socket.empty() && is_socket(socket);
}

std::function<bool()> trust_check() {
  auto told = std::make_shared<std::atomic<bool>>(false);
  return [told] {
    if (wayland_session()) {
      if (!told->exchange(true)) {
        util::logger("brimcast_lib::commands::permissions")
            .warn("input access: this is a Wayland session; X11 RECORD sees only X clients' input");
      }
      return false;
    }
    return x_display_offers_record();
  };
}

}  // namespace commands::permissions
