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
#include <cstdlib>
#include <cstring>
#include <optional>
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

// The account of the process at the other end of a connected Unix socket.
std::optional<uid_t> peer_uid(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) {
    return std::nullopt;
  }
  return peer.uid;
}

// The lock file, made private when it is new.
int open_lock_file(const fs::path& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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

// How a hand-over to the running instance went.
struct HandOver {
  enum class Kind { kTaken, kForeignPeer, kNoAnswer } kind = Kind::kNoAnswer;
  std::string detail;
};

// Sends {args, cwd} to the running instance and waits for its "ok"; a socket whose
// peer is another user is told nothing.
HandOver notify_primary(const fs::path& socket_path, const std::vector<std::string>& args,
                        const std::string& cwd) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    return {HandOver::Kind::kNoAnswer, "socket path too long: " + socket_path.string()};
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
      return {HandOver::Kind::kNoAnswer, errno_text("socket")};
    }
    set_timeouts(fd, std::chrono::seconds(3));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (const std::optional<uid_t> uid = peer_uid(fd); uid != ::getuid()) {
        ::close(fd);
        return {HandOver::Kind::kForeignPeer,
                "the socket " + socket_path.string() + " belongs to another account (uid " +
                    std::to_string(uid.value_or(0)) + "); this launch was not handed to it"};
      }
      bool sent = write_all(fd, message);
      ::shutdown(fd, SHUT_WR);
      auto answer = sent ? read_all(fd, 64) : std::nullopt;
      ::close(fd);
      if (answer && answer->rfind("ok", 0) == 0) {
        return {HandOver::Kind::kTaken, ""};
      }
      last_error = "the running instance did not confirm the launch";
    } else {
      last_error = errno_text("connect " + socket_path.string());
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {HandOver::Kind::kNoAnswer, last_error};
}

// The process id the holder of the lock wrote into it, when it is there.
std::optional<long> lock_holder(int lock_fd) {
  char buf[32] = "";
  const ssize_t n = ::pread(lock_fd, buf, sizeof buf - 1, 0);
  if (n <= 0) {
    return std::nullopt;
  }
  buf[n] = '\0';
  char* end = nullptr;
  const long pid = std::strtol(buf, &end, 10);
  if (end == buf || pid <= 0) {
    return std::nullopt;
  }
  return pid;
}

// Who holds the lock, for a launch that finds it taken.
void write_holder(int lock_fd, const fs::path& lock_path) {
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(lock_fd, 0) != 0 ||
      ::pwrite(lock_fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    detail::log().warn("single instance: {}", errno_text("write " + lock_path.string()));
  }
}

// Whether `fd` is the file that stands at `path` now.
bool is_file_at(int fd, const fs::path& path) {
  struct stat held {};
  struct stat at_path {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &at_path) == 0 &&
         held.st_dev == at_path.st_dev && held.st_ino == at_path.st_ino;
}

// The folder of the socket: the runtime folder when it is the user's own and
// closed to others, else the lock's folder, with one warning saying why.
fs::path socket_folder(const fs::path& lock_dir) {
  auto runtime = private_runtime_dir();
  if (runtime) {
    return *runtime;
  }
  detail::log().warn("single instance: {}; the socket goes to {}", runtime.error(),
                     lock_dir.string());
  return lock_dir;
}

}  // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(
    const std::string& identifier, const fs::path& lock_file, const std::vector<std::string>& args,
    const std::string& cwd) {
  return acquire_in(lock_file, socket_folder(lock_file.parent_path()), identifier, args, cwd);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire_in(
    const fs::path& lock_file, const fs::path& socket_dir, const std::string& identifier,
    const std::vector<std::string>& args, const std::string& cwd) {
  // The data folder, private like the rest of it; a socket folder of our own too.
  for (const fs::path& dir : {lock_file.parent_path(), socket_dir}) {
    if (std::error_code ec = create_private_dir(dir)) {
      return Error{"single instance: could not create " + dir.string() + ": " + ec.message()};
    }
  }
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->lock_path_ = lock_file;
  self->socket_path_ = socket_dir / (identifier + ".sock");

  self->lock_fd_ = open_lock_file(lock_file);
  if (self->lock_fd_ < 0) {
    return Error{"single instance: " + errno_text("open " + lock_file.string())};
  }
  if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      return Error{"single instance: " + errno_text("lock " + lock_file.string())};
    }
    HandOver handed = notify_primary(self->socket_path_, args, cwd);
    const std::optional<long> holder = lock_holder(self->lock_fd_);
    ::close(self->lock_fd_);
    self->lock_fd_ = -1;
    switch (handed.kind) {
      case HandOver::Kind::kTaken:
        self->role_ = Role::Secondary;
        break;
      case HandOver::Kind::kForeignPeer:
        self->role_ = Role::Unreachable;
        self->refusal_ = handed.detail;
        break;
      case HandOver::Kind::kNoAnswer:
        detail::log().warn("single instance: {}", handed.detail);
        self->role_ = Role::Unreachable;
        self->refusal_ = "Brimcast is already running for this data folder" +
                         (holder ? " (process " + std::to_string(*holder) + ")" : std::string()) +
                         " but could not be reached; quit it first.";
        break;
    }
    return self;
  }
  write_holder(self->lock_fd_, lock_file);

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

Status SingleInstance::keep_lock_at_path() {
  if (role_ != Role::Primary || lock_fd_ < 0 || is_file_at(lock_fd_, lock_path_)) {
    return Status::ok();
  }
  auto failed = [this](const std::string& why) {
    if (!lock_lost_) {
      lock_lost_ = true;
      detail::log().warn("single instance: the lock at {} is no longer this process's: {}",
                         lock_path_.string(), why);
    }
    return Status::error(why);
  };
  if (std::error_code ec = create_private_dir(lock_path_.parent_path())) {
    return failed("could not create " + lock_path_.parent_path().string() + ": " + ec.message());
  }
  const int fd = open_lock_file(lock_path_);
  if (fd < 0) {
    return failed(errno_text("open " + lock_path_.string()));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const std::optional<long> holder = lock_holder(fd);
    ::close(fd);
    return failed(holder ? "process " + std::to_string(*holder) + " holds it"
                         : errno_text("lock " + lock_path_.string()));
  }
  write_holder(fd, lock_path_);
  ::close(lock_fd_);
  lock_fd_ = fd;
  lock_lost_ = false;
  detail::log().info("single instance: the lock at {} was gone or replaced; it is held again",
                     lock_path_.string());
  return Status::ok();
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
    if (peer_uid(fd) != ::getuid()) {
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
