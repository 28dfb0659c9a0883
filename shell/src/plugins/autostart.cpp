#include "shell/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/desktop_entry.h"
#include "shell/folders.h"
#include "shell/private_paths.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

Status write_atomically(const fs::path& target, const std::string& text) {
  fs::path tmp = target;
  tmp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return Status::error("could not write " + tmp.string() + ": " + std::strerror(errno));
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return Status::error("could not write " + tmp.string() + ": " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Status::error("could not write " + tmp.string() + ": " + std::strerror(err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return Status::error("could not write " + target.string() + ": " + std::strerror(err));
  }
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Status::ok();
}

}  // namespace

Autostart::Autostart(std::string identifier, std::string app_name, fs::path executable,
                     std::vector<std::string> args)
    : identifier_(std::move(identifier)),
      app_name_(std::move(app_name)),
      executable_(std::move(executable)),
      args_(std::move(args)) {}

Result<fs::path> Autostart::entry_path() const {
  auto home = home_dir();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else if (home) {
    base = *home / ".config";
  } else {
    return Error{home.error()};
  }
  return base / "autostart" / (identifier_ + ".desktop");
}

DesktopEntry Autostart::entry() const {
  DesktopEntry e;
  e.name = app_name_.empty() ? identifier_ : app_name_;
  e.exec.push_back(executable_.string());
  e.exec.insert(e.exec.end(), args_.begin(), args_.end());
  // The installed icon and the windows' class, so the desktop shows an app
  // started at login as the one its launcher starts.
  e.icon = identifier_;
  e.startup_wm_class = app_name_;
  e.extra = {{"NoDisplay", "false"}, {"X-GNOME-Autostart-enabled", "true"}};
  return e;
}

std::string Autostart::desktop_entry() const {
  return desktop_entry_text(entry());
}

Status Autostart::enable() const {
  if (executable_.empty() || !executable_.is_absolute()) {
    return Status::error("launch at login needs the absolute path of the executable");
  }
  if (has_line_break(executable_.string()) || has_line_break(app_name_)) {
    return Status::error("launch at login: the executable path holds a line break");
  }
  for (const auto& a : args_) {
    if (has_line_break(a)) {
      return Status::error("launch at login: an argument holds a line break");
    }
  }
  auto path = entry_path();
  if (!path) {
    return Status::error(path.error());
  }
  // A new autostart folder (and ~/.config, on a new account) is the user's alone,
  // as the XDG rules ask; the entry in it stays readable.
  if (std::error_code ec = create_private_dir(path->parent_path())) {
    return Status::error("could not create " + path->parent_path().string() + ": " + ec.message());
  }
  return write_atomically(*path, desktop_entry());
}

Status Autostart::disable() const {
  auto path = entry_path();
  if (!path) {
    return Status::error(path.error());
  }
  // ENOTDIR: a file stands where the autostart folder belongs, so no entry exists.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
    return Status::error("could not remove " + path->string() + ": " + std::strerror(errno));
  }
  return Status::ok();
}

Result<bool> Autostart::is_enabled() const {
  auto path = entry_path();
  if (!path) {
    return Error{path.error()};
  }
  std::error_code ec;
  bool exists = fs::is_regular_file(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
    return Error{"could not read " + path->string() + ": " + ec.message()};
  }
  return exists;
}

}  // namespace shell
