// RawConnection: a TCP connection from the test process to 127.0.0.1, for the
// requests an HTTP client library would never send: half-sent, trickled,
// pipelined, oversized. Reads HTTP/1.1 responses framed by Content-Length.
// Also the test process's own descriptor limit and resident size.
//
// One owner, one thread per connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own (gcc ships no header for it).
extern "C" void __sanitizer_purge_allocator(void);
#endif

namespace testsupport {

// Lets this process hold `wanted` descriptors (as far as the hard limit allows).
inline void raise_open_file_limit(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) {
    return;
  }
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// This process's resident set in bytes (VmRSS), 0 when unreadable. Under
// AddressSanitizer freed blocks wait in its quarantine, resident, where a plain
// build would reuse them: they are handed back first.
inline std::size_t resident_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_purge_allocator();
#endif
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return static_cast<std::size_t>(std::stoull(line.substr(6))) * 1024;
    }
  }
  return 0;
}

struct RawResponse {
  int status = 0;
  std::string head;  // status line and header fields
  std::string body;
  // The value of a header field (first match, name without regard to case).
  std::string header(std::string_view name) const {
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
      size_t end = head.find("\r\n", at + 2);
      std::string_view line(head.data() + at + 2,
                            (end == std::string::npos ? head.size() : end) - at - 2);
      size_t colon = line.find(':');
      if (colon == name.size() &&
          std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') {
          value.remove_prefix(1);
        }
        return std::string(value);
      }
      at = end;
    }
    return {};
  }
};

class RawConnection {
 public:
  // `buffer_bytes` > 0 shrinks both socket buffers (before connecting, so the
  // window the server sees is small too): a client that stops reading then
  // stalls the server's writes after a few answers.
  explicit RawConnection(int port, int buffer_bytes = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      return;
    }
    if (buffer_bytes > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
      ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawConnection() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Sends every byte, or false once the peer has closed or reset.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // True once the peer has sent something not read yet, false if nothing came
  // before the time ran out. Reads nothing.
  bool wait_readable(std::chrono::milliseconds timeout) {
    if (!in_.empty()) {
      return true;
    }
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0 && (p.revents & POLLIN) != 0;
  }

  // True once the peer has closed or reset the connection, without reading
  // what it sent.
  bool hung_up() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  // The next response, or nothing when the connection ends or the time runs out.
  std::optional<RawResponse> read_response(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(deadline)) {
        return std::nullopt;
      }
    }
    RawResponse res;
    res.head = in_.substr(0, end);
    in_.erase(0, end + 4);
    if (res.head.size() > 12 && res.head.rfind("HTTP/1.", 0) == 0) {
      res.status = std::atoi(res.head.c_str() + 9);
    }
    std::string length = res.header("Content-Length");
    size_t want = length.empty() ? 0 : std::stoul(length);
    while (in_.size() < want) {
      if (!fill(deadline)) {
        return std::nullopt;
      }
    }
    res.body = in_.substr(0, want);
    in_.erase(0, want);
    return res;
  }

  // True once the peer has closed the connection (reading and dropping what it
  // still sends), false if it is still open when the time runs out.
  bool wait_closed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      switch (read_some(deadline)) {
        case ReadResult::Data:
          in_.clear();
          continue;
        case ReadResult::Closed:
          return true;
        case ReadResult::TimedOut:
          return false;
      }
    }
  }

  // True while the peer has neither closed nor reset the connection (data it
  // sent is kept for read_response).
  bool still_open() {
    while (true) {
      switch (read_some(std::chrono::steady_clock::now())) {
        case ReadResult::Data:
          continue;
        case ReadResult::Closed:
          return false;
        case ReadResult::TimedOut:
          return true;
      }
    }
  }

 private:
  enum class ReadResult { Data, Closed, TimedOut };

  ReadResult read_some(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready <= 0) {
      return ReadResult::TimedOut;
    }
    char buf[16384];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      return ReadResult::Closed;
    }
    in_.append(buf, static_cast<size_t>(n));
    return ReadResult::Data;
  }

  bool fill(std::chrono::steady_clock::time_point deadline) {
    return read_some(deadline) == ReadResult::Data;
  }

  int fd_ = -1;
  std::string in_;
};

}  // namespace testsupport
