// shell::http: the one outgoing HTTP client of the process (cloud API, analytics,
// update feed), over libcurl. perform() is blocking and bounded: every request has
// a connect time-out and a total time-out, runs without signals, verifies TLS
// against the system trust store, follows redirects (where the request allows
// them) only where the scheme policy allows the target, bounds a 2xx body by its
// announced length and a limit (or leaves it unread where the request says so),
// reads at most 4 KiB of any other body, and returns at once when its Abort is
// triggered.
//
// Threading: perform() may be called from any number of threads at once; each call
// uses its own connection. Abort::trigger() may be called from any thread, also
// while requests that use it are in flight. Callbacks run on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.h"

namespace shell::http {

// Which URLs a request (and each redirect it follows) may reach.
enum class Schemes {
  kHttpsOnly,
  // https anywhere, plain http only to the loopback addresses 127.0.0.1 and [::1]
  // (test servers).
  kHttpsOrLoopbackHttp,
};

// The rule of this build: plain http to loopback only where the build option
// BRIMCAST_ALLOW_LOOPBACK_HTTP is on (development, CI and benchmark trees, whose
// servers are on 127.0.0.1); https only in a shipped build. Callers pass it into
// their requests as a value, so a test can run either rule.
Schemes build_schemes();

// A cancellation handle shared by the requests of one owner (a worker, an
// updater). Once triggered it stays triggered: requests in flight end at once with
// kAbortedText and later ones fail before they connect.
class Abort {
 public:
  Abort() = default;
  Abort(const Abort&) = delete;
  Abort& operator=(const Abort&) = delete;

  void trigger();
  bool triggered() const;

  // For perform(): `wake` is called (under the handle's lock) when trigger() runs
  // while it is watched; once unwatch() returns it is never called again.
  std::uint64_t watch(std::function<void()> wake);
  void unwatch(std::uint64_t id);

 private:
  mutable std::mutex mutex_;
  bool triggered_ = false;
  std::uint64_t next_id_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> watchers_;
};

inline constexpr const char* kAbortedText = "request aborted";

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  // Sent when not empty (and always for POST and PUT). The caller sets Content-Type.
  std::string body;

  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // Covers the whole exchange, redirects included.
  std::chrono::milliseconds total_timeout{std::chrono::seconds(60)};
  Schemes schemes = Schemes::kHttpsOnly;
  // False: a 3xx answer is the response, and nothing is sent where it points.
  bool follow_redirects = true;
  int max_redirects = 5;
  // Bounds a 2xx body, kept in memory or handed to the sink: an announced length
  // above it fails the request before a byte of the body is taken, and so does a
  // body that grows past it or past its own announced length.
  std::uint64_t max_body_bytes = 16 * 1024 * 1024;
  // False: a 2xx answer is complete once its headers are in. Its body is neither
  // read nor waited for (Response::body stays empty), so however large or slow it
  // is, it cannot turn an accepted request into a failed one.
  bool read_success_body = true;

  // Null: never aborted.
  std::shared_ptr<Abort> abort;
  // 2xx body only: called once the headers are in, before any of the body, with the
  // announced length when there is one. An error ends the request with its text.
  std::function<Status(std::optional<std::uint64_t> announced)> on_body_start;
  // 2xx body only: bytes received so far and the announced length when known.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
  // 2xx body only: takes each chunk instead of Response::body. An error stops the
  // transfer and becomes the request's error text.
  std::function<Status(std::string_view chunk)> body_sink;
};

struct Response {
  int status = 0;
  // The standard phrase of the status (HTTP/2 carries none); empty for a code
  // without one.
  std::string reason;
  // Of the final response, in the order received.
  std::vector<Header> headers;
  // A 2xx body without a sink, or the first 4 KiB of any other body.
  std::string body;
  // Why a non-2xx answer ended before its body did (the connection was reset, the
  // time ran out), or none. Its status stands; `body` holds what came of it.
  std::optional<std::string> cut_short;

  bool success() const { return status >= 200 && status <= 299; }
};

// What a non-2xx answer said, as it stands after "{what} HTTP {status}: " in a
// message: its body (bounded as outside text), or why it was cut short.
std::string answer_text(const Response& response);

// At most this much of a non-2xx body is read.
inline constexpr std::size_t kErrorBodyCap = 4 * 1024;

// Runs the request to its end. An error (no answer from the server, a time-out, a
// URL the policy refuses, an abort, a sink failure) is a display text; any HTTP
// status, 4xx and 5xx included, is a Response, also one whose body was cut short.
// Where the transport's own text names no cause the user can act on, the error
// says what went wrong in words ("the server only offers an outdated TLS version
// (…)", "connection reset while reading the answer"). TLS below 1.2 is refused.
Result<Response> perform(const Request& request);

// The standard reason phrase of an HTTP status code ("Not Found" for 404); empty
// when the code has none.
std::string_view reason_phrase(int status);

// First header of that name (case-insensitive), or none.
std::optional<std::string> find_header(const Response& response, std::string_view name);

// Why the policy refuses `url`, or none when it may be requested.
std::optional<std::string> refused_url(std::string_view url, Schemes schemes);

}  // namespace shell::http
