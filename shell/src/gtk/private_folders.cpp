#include "gtk/private_folders.h"

#include <glib-unix.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/log.h"
#include "shell/private_paths.h"

namespace shell::gtk {

namespace fs = std::filesystem;

namespace {

// A folder appearing in a watched folder, made there or moved in; nothing else.
constexpr uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;

void narrow(const fs::path& dir) {
  if (Status s = keep_folders_to_owner(dir); !s) {
    detail::log().warn("could not make the web view's data private: {}", s.message());
  }
}

}  // namespace

std::unique_ptr<PrivateFolders> PrivateFolders::watch(const fs::path& root) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    detail::log().warn("cannot watch {}: {}", root.string(), std::strerror(errno));
  }
  std::unique_ptr<PrivateFolders> watch(new PrivateFolders(root, fd));
  watch->add_tree(root);
  narrow(root);
  return watch;
}

PrivateFolders::PrivateFolders(fs::path root, int fd) : root_(std::move(root)), fd_(fd) {
  if (fd_ < 0) {
    return;
  }
  source_ = g_unix_fd_add(
      fd_, G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<PrivateFolders*>(self)->read_events();
        return G_SOURCE_CONTINUE;
      },
      this);
}

PrivateFolders::~PrivateFolders() {
  if (source_ != 0) {
    g_source_remove(source_);
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void PrivateFolders::add_tree(const fs::path& dir) {
  if (fd_ >= 0) {
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), kMask);
    if (wd < 0) {
      return;  // gone again, or not a folder
    }
    watched_[wd] = dir;
  }
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_symlink(kind) && it->is_directory(kind)) {
      add_tree(it->path());
    }
  }
}

void PrivateFolders::read_events() {
  alignas(inotify_event) char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
      return;  // EAGAIN: all read
    }
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if ((ev->mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: look at the whole tree again.
        add_tree(root_);
        narrow(root_);
        continue;
      }
      if ((ev->mask & IN_IGNORED) != 0) {
        watched_.erase(ev->wd);
        continue;
      }
      auto parent = watched_.find(ev->wd);
      if (parent == watched_.end() || (ev->mask & IN_ISDIR) == 0 || ev->len == 0) {
        continue;
      }
      const fs::path made = parent->second / ev->name;
      add_tree(made);
      narrow(made);
    }
  }
}

}  // namespace shell::gtk
