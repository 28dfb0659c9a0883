#include "shell/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace shell {

Result<std::filesystem::path> current_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return Error{"could not resolve the running executable: " + ec.message()};
  }
  return path;
}

Status exec_program(const std::filesystem::path& path, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  ::execv(path.c_str(), args.data());
  return Status::error("could not start " + path.string() + ": " + std::strerror(errno));
}

}  // namespace shell
