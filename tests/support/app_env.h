// Test helpers for code that reads the user's folders from the environment: a
// temporary folder removed with everything in it, and environment variables set
// for one scope and restored after. IsolatedUserDirs points HOME and the XDG
// folders into one temporary folder so a test runs an instance of its own.
//
// Environment changes affect the whole process: use from one test thread.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace testsupport {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brimcast-test-XXXXXX").string();
    if (char* p = mkdtemp(tmpl.data()))
      path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv() {
    for (auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::string& value) {
    remember(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name))
      return;
    const char* v = getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// The process's file-creation mask for one scope (children started meanwhile
// inherit it), restored after.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of what is at `path` (following a link); -1 when nothing.
inline int mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR inside a fresh folder.
struct IsolatedUserDirs {
  IsolatedUserDirs() {
    home = root.path() / "home";
    data = root.path() / "data";
    config = root.path() / "config";
    runtime = root.path() / "runtime";
    for (const auto& d : {home, data, config, runtime})
      std::filesystem::create_directories(d);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    env.set("HOME", home.string());
    env.set("XDG_DATA_HOME", data.string());
    env.set("XDG_CONFIG_HOME", config.string());
    env.set("XDG_RUNTIME_DIR", runtime.string());
  }

  TempDir root;
  ScopedEnv env;
  std::filesystem::path home, data, config, runtime;
};

}  // namespace testsupport
