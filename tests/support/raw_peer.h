// RawPeer: an HTTP peer on 127.0.0.1 that behaves as no server library would, for
// the client's handling of a stalled or broken server. It reads each connection's
// request (the header block and a Content-Length body), writes the fixed `answer`
// (which may be empty or cut short), and then either keeps the connection open and
// never writes again (Then::kHang: a server that stalled) or resets it
// (Then::kReset: RST, not an orderly close).
//
// Its own thread serves every connection; requests_read() may be read from any
// thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class RawPeer {
 public:
  enum class Then { kHang, kReset };

  RawPeer(std::string answer, Then then) : answer_(std::move(answer)), then_(then) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (listen_fd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~RawPeer() {
    const char stop = 1;
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
    for (const auto& c : connections_) {
      ::close(c.fd);
    }
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  int requests_read() const {
    std::lock_guard lock(mutex_);
    return requests_read_;
  }

  // Waits until `n` requests have been read in full, at most `limit`.
  bool wait_requests(int n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return read_.wait_for(lock, limit, [&] { return requests_read_ >= n; });
  }

 private:
  struct Connection {
    int fd;
    std::string received;
    bool answered = false;
  };

  // The request is in once its header block and its announced body are.
  static bool request_complete(const std::string& text) {
    const auto end = text.find("\r\n\r\n");
    if (end == std::string::npos) {
      return false;
    }
    size_t length = 0;
    for (const char* name : {"Content-Length:", "content-length:"}) {
      if (const auto at = text.find(name); at != std::string::npos && at < end) {
        length = std::stoul(text.substr(at + std::string(name).size()));
      }
    }
    return text.size() >= end + 4 + length;
  }

  void finish(Connection& c) {
    (void)!::send(c.fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    c.answered = true;
    {
      std::lock_guard lock(mutex_);
      ++requests_read_;
    }
    read_.notify_all();
    if (then_ == Then::kReset) {
      linger hard{1, 0};  // a close that sends RST
      ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
      ::close(c.fd);
      c.fd = -1;
    }
  }

  void serve() {
    while (true) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
      for (const auto& c : connections_) {
        fds.push_back({c.fd, static_cast<short>(c.answered ? 0 : POLLIN), 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        continue;
      }
      if (fds[0].revents != 0) {
        return;
      }
      if (fds[1].revents & POLLIN) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          connections_.push_back(Connection{fd, {}});
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        Connection& c = connections_[i - 2];
        if (c.answered) {
          if (fds[i].revents & (POLLHUP | POLLERR)) {  // the client went away
            ::close(c.fd);
            c.fd = -1;
          }
          continue;
        }
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
          continue;
        }
        char buf[4096];
        const ssize_t n = ::recv(c.fd, buf, sizeof(buf), 0);
        if (n <= 0) {
          ::close(c.fd);
          c.fd = -1;
          continue;
        }
        c.received.append(buf, static_cast<size_t>(n));
        if (request_complete(c.received)) {
          finish(c);
        }
      }
      std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
    }
  }

  const std::string answer_;
  const Then then_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::vector<Connection> connections_;  // the serving thread's

  mutable std::mutex mutex_;
  std::condition_variable read_;
  int requests_read_ = 0;  // guarded by mutex_
};

}  // namespace testsupport
