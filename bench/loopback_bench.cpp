// The loopback server under hostile local clients, with the embedded UI and an
// echoing command handler:
//  - an authenticated invoke's round trip on a kept-alive connection, with no
//    other connection open and beside 500 that stall (half hold a half-sent
//    request, half trickle a byte a second; each one the server closes is opened
//    again at once). Target: the stalled run at most 2x the quiet one.
//  - the same round trip beside 40 clients that fetch the UI's biggest script
//    over and over, each on a kept-alive connection of its own. Target: the
//    busy run at most 2x the quiet one (the same round trip with no fetchers).
//  - the round trip of an invoke sent right behind a burst of 40 such fetches,
//    all sent at once (what a page load does, squeezed into one instant): how
//    long the loop takes to reach the invoke. No target; compare with none.
//  - the growth of resident memory through 100 header floods of 10 MB each.
//    Target: at most 20 MB.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "support/echo_loopback.h"
#include "support/raw_socket.h"

namespace {

using testsupport::RawConnection;

testsupport::EchoLoopback& server() {
  static auto* s = [] {
    testsupport::raise_open_file_limit(8192);
    return new testsupport::EchoLoopback();  // serves for the whole run
  }();
  return *s;
}

// Keeps `count` connections stalled until destroyed.
class Stallers {
 public:
  explicit Stallers(size_t count) : conns_(count) {
    for (size_t i = 0; i < count; ++i) {
      open(i);
    }
    thread_ = std::thread([this] {
      auto last_trickle = std::chrono::steady_clock::now();
      std::vector<pollfd> fds(conns_.size());
      while (running_) {
        // One wait on all of them; a connection the server closed becomes readable.
        for (size_t i = 0; i < conns_.size(); ++i) {
          fds[i] = pollfd{conns_[i]->fd(), POLLIN, 0};
        }
        ::poll(fds.data(), fds.size(), 100);
        for (size_t i = 0; i < conns_.size(); ++i) {
          if (fds[i].revents != 0 && !conns_[i]->still_open()) {
            open(i);
          }
        }
        if (std::chrono::steady_clock::now() - last_trickle >= std::chrono::seconds(1)) {
          for (size_t i = 1; i < conns_.size(); i += 2) {
            conns_[i]->send("a");
          }
          last_trickle = std::chrono::steady_clock::now();
        }
      }
    });
  }
  ~Stallers() {
    running_ = false;
    thread_.join();
  }

 private:
  void open(size_t i) {
    conns_[i] = std::make_unique<RawConnection>(server().app->port());
    conns_[i]->send(i % 2 == 0
                        ? "POST /ipc/invoke HTTP/1.1\r\nHost: " + server().host() + "\r\nContent-Ty"
                        : std::string("GET /index.html HTTP/1.1\r\nX-Slow: "));
  }

  std::vector<std::unique_ptr<RawConnection>> conns_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// The path of the biggest script of the embedded UI.
std::string biggest_script() {
  std::string path;
  size_t size = 0;
  for (const auto& entry : config::embedded_assets()) {
    if (entry.path.ends_with(".js") && entry.brotli_size > size) {
      path = std::string(entry.path);
      size = entry.brotli_size;
    }
  }
  return path;
}

// Keeps `count` clients fetching `path` until destroyed, each on a kept-alive
// connection of its own, reading every answer whole.
class Fetchers {
 public:
  Fetchers(size_t count, const std::string& path) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + server().host() +
                                "\r\nCookie: brimcast_token=" + server().app->token() + "\r\n\r\n";
    for (size_t i = 0; i < count; ++i) {
      threads_.emplace_back([this, request] {
        auto conn = std::make_unique<RawConnection>(server().app->port());
        while (running_) {
          auto res =
              conn->send(request) ? conn->read_response(std::chrono::seconds(30)) : std::nullopt;
          if (res && res->status == 200) {
            ++fetched_;
          } else {
            conn = std::make_unique<RawConnection>(server().app->port());
          }
        }
      });
    }
  }
  ~Fetchers() {
    running_ = false;
    for (auto& t : threads_) {
      t.join();
    }
  }
  size_t fetched() const { return fetched_; }

 private:
  std::atomic<bool> running_{true};
  std::atomic<size_t> fetched_{0};
  std::vector<std::thread> threads_;
};

// An authenticated invoke of the echoing command, framed for one connection.
std::string invoke_request() {
  testsupport::EchoLoopback& s = server();
  const std::string body = R"({"cmd":"get_settings","args":{"n":1},"label":"main"})";
  return "POST /ipc/invoke HTTP/1.1\r\nHost: " + s.host() + "\r\nAuthorization: Bearer " +
         s.app->token() +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Round trips of an authenticated invoke on one kept-alive connection.
void run_invokes(benchmark::State& state) {
  const std::string request = invoke_request();
  auto conn = std::make_unique<RawConnection>(server().app->port());
  for (auto _ : state) {
    auto res = conn->send(request) ? conn->read_response(std::chrono::seconds(30)) : std::nullopt;
    if (!res || res->status != 200) {
      state.SkipWithError("an invoke went unanswered");
      break;
    }
  }
}

void BM_InvokeBesideStalledConnections(benchmark::State& state) {
  Stallers stallers(static_cast<size_t>(state.range(0)));
  run_invokes(state);
}
BENCHMARK(BM_InvokeBesideStalledConnections)
    ->ArgName("stalled")
    ->Arg(0)
    ->Arg(500)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(3.0);

void BM_InvokeBesideBundleFetches(benchmark::State& state) {
  const std::string path = biggest_script();
  if (path.empty()) {
    state.SkipWithError("the build has no UI");
    return;
  }
  Fetchers fetchers(static_cast<size_t>(state.range(0)), path);
  run_invokes(state);
  state.counters["bundles_per_s"] =
      benchmark::Counter(static_cast<double>(fetchers.fetched()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InvokeBesideBundleFetches)
    ->ArgName("fetchers")
    ->Arg(0)
    ->Arg(40)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(3.0);

// What a page load does: `count` fetches of the biggest script sent at once,
// each on a kept-alive connection of its own, and an invoke right behind them.
// Times the invoke's round trip alone; every fetch is read whole before the
// next burst.
void BM_InvokeBehindABurstOfBundleFetches(benchmark::State& state) {
  testsupport::EchoLoopback& s = server();
  const std::string path = biggest_script();
  if (path.empty()) {
    state.SkipWithError("the build has no UI");
    return;
  }
  const std::string fetch = "GET " + path + " HTTP/1.1\r\nHost: " + s.host() +
                            "\r\nCookie: brimcast_token=" + s.app->token() + "\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> fetchers;
  for (int64_t i = 0; i < state.range(0); ++i) {
    fetchers.push_back(std::make_unique<RawConnection>(s.app->port()));
  }
  const std::string request = invoke_request();
  auto conn = std::make_unique<RawConnection>(s.app->port());
  std::vector<std::thread> readers;
  for (auto _ : state) {
    for (auto& f : fetchers) {
      f->send(fetch);
    }
    const auto start = std::chrono::steady_clock::now();
    auto res = conn->send(request) ? conn->read_response(std::chrono::seconds(30)) : std::nullopt;
    const auto took = std::chrono::steady_clock::now() - start;
    if (!res || res->status != 200) {
      state.SkipWithError("an invoke went unanswered");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    for (auto& f : fetchers) {
      readers.emplace_back([&f] { f->read_response(std::chrono::seconds(30)); });
    }
    for (auto& r : readers) {
      r.join();
    }
    readers.clear();
  }
}
BENCHMARK(BM_InvokeBehindABurstOfBundleFetches)
    ->ArgName("fetches")
    ->Arg(0)
    ->Arg(40)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->MinTime(3.0);

void BM_HeaderFloodResidentGrowth(benchmark::State& state) {
  testsupport::EchoLoopback& s = server();
  const std::string head = "GET /index.html HTTP/1.1\r\nHost: " + s.host() + "\r\nX-Flood: ";
  const std::string piece(64 * 1024, 'f');
  auto flood = [&] {
    RawConnection c(s.app->port());
    bool sending = c.send(head);
    for (size_t sent = 0; sending && sent < 10u * 1024 * 1024; sent += piece.size()) {
      sending = c.send(piece);
    }
    auto res = c.read_response(std::chrono::seconds(10));
    return res && res->status == 431;
  };
  flood();
  const double before = static_cast<double>(testsupport::resident_bytes());
  int refused = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      refused += flood() ? 1 : 0;
    }
  }
  const double after = static_cast<double>(testsupport::resident_bytes());
  state.counters["resident_growth_MB"] = (after - before) / (1024.0 * 1024.0);
  state.counters["answered_431"] = refused;
}
BENCHMARK(BM_HeaderFloodResidentGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
