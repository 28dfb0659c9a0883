#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "brimcast/api/bounded_json.h"
#include "core/log.h"
#include "shell/folders.h"
#include "shell/private_paths.h"
#include "shell/signal_stack.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxMessage = 256 * 1024;

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof addr.sun_path) {
    return false;
  }
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

void set_timeouts(int fd, std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the peer stops writing (or the limit or time-out is hit).
std::optional<std::string> read_all(int fd, size_t limit) {
  std::string out;
  char buf[4096];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      return out;
    }
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > limit) {
      return std::nullopt;
    }
  }
}

// Sends {args, cwd} to the running instance and waits for its "ok".
Status notify_primary(const fs::path& socket_path, const std::vector<std::string>& args,
                      const std::string& cwd) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    return Status::error("socket path too long: " + socket_path.string());
  }
  std::string message = nlohmann::json{{"args", args}, {"cwd", cwd}}.dump(
                            -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                        "\n";
  std::string last_error;
  // The running instance may be starting: its lock is taken a moment before
  // its socket listens.
  for (int attempt = 0; attempt < 30; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return Status::error(errno_text("socket"));
    }
    set_timeouts(fd, std::chrono::seconds(3));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool sent = write_all(fd, message);
      ::shutdown(fd, SHUT_WR);
      auto answer = sent ? read_all(fd, 64) : std::nullopt;
      ::close(fd);
      if (answer && answer->rfind("ok", 0) == 0) {
        return Status::ok();
      }
      last_error = "the running instance did not confirm the launch";
    } else {
      last_error = errno_text("connect " + socket_path.string());
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Status::error("another instance is running but does not answer (" + last_error + ")");
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(
    const std::string& identifier, const std::vector<std::string>& args, const std::string& cwd) {
  auto dir = runtime_dir();
  if (!dir) {
    auto data = app_data_dir(identifier);
    if (!data) {
      return Error{"single instance: no folder for the lock: " + data.error()};
    }
    dir = *data;
  }
  return acquire_in(*dir, identifier, args, cwd);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire_in(
    const fs::path& dir, const std::string& identifier, const std::vector<std::string>& args,
    const std::string& cwd) {
  // Without a runtime folder this is the app's data folder, private like the rest.
  if (std::error_code ec = create_private_dir(dir)) {
    return Error{"single instance: could not create " + dir.string() + ": " + ec.message()};
  }
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  fs::path lock_path = dir / (identifier + ".lock");
  self->socket_path_ = dir / (identifier + ".sock");

  self->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lock_fd_ < 0) {
    return Error{"single instance: " + errno_text("open " + lock_path.string())};
  }
  if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      return Error{"single instance: " + errno_text("lock " + lock_path.string())};
    }
    ::close(self->lock_fd_);
    self->lock_fd_ = -1;
    Status sent = notify_primary(self->socket_path_, args, cwd);
    if (!sent) {
      return Error{"single instance: " + sent.message()};
    }
    self->role_ = Role::Secondary;
    return self;
  }

  // We hold the lock, so any socket file left there is stale.
  sockaddr_un addr{};
  if (!fill_address(self->socket_path_, addr)) {
    return Error{"single instance: socket path too long: " + self->socket_path_.string()};
  }
  ::unlink(self->socket_path_.c_str());
  self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0) {
    return Error{"single instance: " + errno_text("socket")};
  }
  mode_t old_mask = ::umask(0177);
  int bound = ::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (bound != 0 || ::listen(self->listen_fd_, 16) != 0) {
    return Error{"single instance: " + errno_text("listen " + self->socket_path_.string())};
  }
  self->role_ = Role::Primary;
  return self;
}

SingleInstance::~SingleInstance() {
  stop_listening();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // releases the flock
  }
}

Status SingleInstance::start_listening(Poster post, ActivationCallback callback) {
  if (role_ != Role::Primary) {
    return Status::error("single instance: only the primary instance listens");
  }
  if (listener_.joinable()) {
    return Status::ok();
  }
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    return Status::error("single instance: " + errno_text("eventfd"));
  }
  post_ = std::move(post);
  callback_ = std::move(callback);
  listener_ = std::thread([this] {
    (void)use_alternate_signal_stack();
    listen_loop();
  });
  return Status::ok();
}

void SingleInstance::stop_listening() {
  if (listener_.joinable()) {
    uint64_t one = 1;
    ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
    (void)ignored;
    listener_.join();
  }
  if (wake_fd_ >= 0) {
    ::close(wake_fd_);
    wake_fd_ = -1;
  }
}

void SingleInstance::listen_loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 || (fds[1].revents & POLLIN) != 0) {
      return;
    }
    if ((fds[0].revents & POLLIN) == 0) {
      continue;
    }
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
      detail::log().warn("single instance: refused a connection from another user");
      ::close(fd);
      continue;
    }
    set_timeouts(fd, std::chrono::seconds(2));
    auto text = read_all(fd, kMaxMessage);
    std::vector<std::string> args;
    std::string cwd;
    bool valid = false;
    if (text) {
      auto msg = api::json::read_bounded<nlohmann::json>(*text);
      std::string why = msg ? "" : msg.error().message;
      if (msg) {
        try {
          args = msg->at("args").get<std::vector<std::string>>();
          cwd = msg->at("cwd").get<std::string>();
          valid = true;
        } catch (const nlohmann::json::exception& e) {
          why = e.what();
        }
      }
      if (!valid) {
        detail::log().warn("single instance: unreadable message from a second launch: {}", why);
      }
    }
    if (valid) {
      write_all(fd, "ok\n");
    }
    ::close(fd);
    if (valid && post_) {
      auto cb = callback_;
      post_([cb, args = std::move(args), cwd = std::move(cwd)]() mutable {
        if (cb) {
          cb(std::move(args), std::move(cwd));
        }
      });
    }
  }
}

}  // namespace shell
