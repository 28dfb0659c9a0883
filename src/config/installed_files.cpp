#include "config/installed_files.h"

namespace config {

std::filesystem::path install_prefix(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path().lexically_normal();
}

std::filesystem::path web_process_extensions(const std::filesystem::path& executable) {
  return (install_prefix(executable) / "lib" / "brimcast" / "web-process").lexically_normal();
}

}  // namespace config
