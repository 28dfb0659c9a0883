// LoopbackServer: a cpp-httplib server on 127.0.0.1 and an ephemeral port, for
// tests that need a real peer (the cloud API, the analytics ingestion, a feed).
// Handlers are registered with handle() before start(); each request is recorded
// before its handler runs, so it is in requests() once the client has its answer. hold() makes
// handlers that call wait_released() hang until release() (or the destructor) lets them go, bounded
// by a generous safety limit.
//
// Handlers run on the server's threads; the recorded list and the hold are
// guarded, so a test may read them from its own thread.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class LoopbackServer {
 public:
  LoopbackServer() = default;
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() { stop(); }

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // method is "GET", "POST", "PUT" or "DELETE"; pattern as cpp-httplib takes it.
  void handle(const std::string& method, const std::string& pattern, Handler handler) {
    auto recorded = [this, handler = std::move(handler)](const httplib::Request& req,
                                                         httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(RecordedRequest{req.method, req.path, req.body, req.headers});
      }
      handler(req, res);
    };
    if (method == "GET") {
      server_.Get(pattern, recorded);
    } else if (method == "POST") {
      server_.Post(pattern, recorded);
    } else if (method == "PUT") {
      server_.Put(pattern, recorded);
    } else {
      server_.Delete(pattern, recorded);
    }
  }

  void start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void stop() {
    release();
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Makes wait_released() block until release().
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  // For handlers: hangs while held, at most a minute so a broken test still ends.
  void wait_released() {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, std::chrono::minutes(1), [this] { return !held_; });
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens: bound to find a free one, then closed.
inline int refused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) {
    ::close(fd);
  }
  return port;
}

}  // namespace testsupport
