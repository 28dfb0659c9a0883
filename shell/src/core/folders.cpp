#include "shell/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace shell {

namespace fs = std::filesystem;

namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') {
    return std::nullopt;
  }
  return fs::path(v);
}

Result<fs::path> xdg_home(const char* var, const char* fallback_below_home) {
  if (auto v = absolute_env(var)) {
    return *v;
  }
  auto home = home_dir();
  if (!home) {
    return home;
  }
  return *home / fallback_below_home;
}

// The value of KEY="..." in user-dirs.dirs: "$HOME/..." or an absolute path.
std::optional<fs::path> user_dir_from_file(const fs::path& file, std::string_view key,
                                           const fs::path& home) {
  std::ifstream in(file);
  std::string line;
  std::optional<fs::path> found;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') {
      continue;
    }
    std::string_view l(line);
    l.remove_prefix(start);
    if (l.substr(0, key.size()) != key || l.substr(key.size(), 1) != "=") {
      continue;
    }
    std::string_view value = l.substr(key.size() + 1);
    if (value.size() < 2 || value.front() != '"') {
      continue;
    }
    size_t close = value.find('"', 1);
    if (close == std::string_view::npos) {
      continue;
    }
    std::string unquoted;
    for (size_t i = 1; i < close; ++i) {  // \" and \\ escapes as the file writer makes them
      if (value[i] == '\\' && i + 1 < close) {
        ++i;
      }
      unquoted.push_back(value[i]);
    }
    if (unquoted.rfind("$HOME", 0) == 0 && (unquoted.size() == 5 || unquoted[5] == '/')) {
      std::string rest = unquoted.substr(5);
      while (!rest.empty() && rest.front() == '/') {
        rest.erase(0, 1);
      }
      found = rest.empty() ? home : home / rest;
    } else if (!unquoted.empty() && unquoted.front() == '/') {
      found = fs::path(unquoted);
    }
  }
  // A folder equal to HOME means "disabled" to xdg-user-dirs; use the default.
  if (found && fs::path(*found).lexically_normal() == home.lexically_normal()) {
    return std::nullopt;
  }
  return found;
}

}  // namespace

Result<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return fs::path(home);
  }
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    return fs::path(result->pw_dir);
  }
  return Error{"could not determine the home folder"};
}

Result<fs::path> app_data_dir(std::string_view identifier) {
  auto base = xdg_home("XDG_DATA_HOME", ".local/share");
  if (!base) {
    return base;
  }
  return *base / std::string(identifier);
}

Result<fs::path> app_config_dir(std::string_view identifier) {
  auto base = xdg_home("XDG_CONFIG_HOME", ".config");
  if (!base) {
    return base;
  }
  return *base / std::string(identifier);
}

Result<fs::path> download_dir() {
  auto home = home_dir();
  if (!home) {
    return home;
  }
  auto config = xdg_home("XDG_CONFIG_HOME", ".config");
  if (config) {
    if (auto dir = user_dir_from_file(*config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR", *home)) {
      return *dir;
    }
  }
  return *home / "Downloads";
}

Result<fs::path> runtime_dir() {
  auto v = absolute_env("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (!v || !fs::is_directory(*v, ec)) {
    return Error{"XDG_RUNTIME_DIR is not set to a folder"};
  }
  return *v;
}

Result<fs::path> private_runtime_dir(uid_t owner) {
  auto dir = runtime_dir();
  if (!dir) {
    return dir;
  }
  struct stat st {};
  if (::stat(dir->c_str(), &st) != 0) {
    return Error{"XDG_RUNTIME_DIR " + dir->string() + ": " + std::strerror(errno)};
  }
  if (st.st_uid != owner) {
    return Error{"XDG_RUNTIME_DIR " + dir->string() + " belongs to another account"};
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return Error{"XDG_RUNTIME_DIR " + dir->string() + " is open to other users (mode " + mode +
                 ")"};
  }
  return *dir;
}

}  // namespace shell
