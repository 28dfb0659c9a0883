// StandInCompositor: a listening Unix socket where a Wayland compositor keeps its
// own, so that WAYLAND_DISPLAY names a live socket. Nothing is ever answered on it.
//
// One owner; the socket file is removed with the object.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace testsupport {

class StandInCompositor {
 public:
  explicit StandInCompositor(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path_.string();
    if (fd_ < 0 || p.size() >= sizeof addr.sun_path)
      return;
    p.copy(addr.sun_path, p.size());
    listening_ =
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 1) == 0;
  }
  ~StandInCompositor() {
    if (fd_ >= 0)
      ::close(fd_);
    ::unlink(path_.c_str());
  }
  StandInCompositor(const StandInCompositor&) = delete;
  StandInCompositor& operator=(const StandInCompositor&) = delete;

  bool listening() const { return listening_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool listening_ = false;
};

}  // namespace testsupport
