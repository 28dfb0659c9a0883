// HttpServer: the loopback back end's HTTP/1.1 server on 127.0.0.1. One thread
// serves every connection from an event loop, so a connection that is slow to
// send its request costs a socket and a small buffer, never a thread, and an
// answer that takes a while (an invoke waiting for the main thread, an event
// stream) holds nothing but its own connection. A big answer's bytes (a
// bundle) are handed to the socket by a thread of their own (BodyWriter), so
// the loop is never held for the time a megabyte takes.
//
// What a local client that means harm can send is bounded:
//  - the whole header block must arrive within kHeaderWindow of a connection's
//    first byte, or of the previous answer on a kept-alive connection, else the
//    connection is closed;
//  - a header block is at most kMaxHeaderBytes and kMaxHeaderLines lines (431),
//    a body at most kMaxBodyBytes however it is framed (413); a header block
//    that can be read more than one way (head_is_ambiguous) is refused (400);
//  - every refusal (any status from 400 up) is answered with
//    "Connection: close" and its connection closed, so a client cannot pipeline
//    request after refused request;
//  - at most kMaxConnections connections are open; one more closes the oldest
//    connection that does not keep its place (Responder::keep_place: an
//    authenticated invoke or event stream, as long as its client reads), so a
//    connection answering a client that stopped reading makes room too, and a
//    new connection is refused only when every open one keeps its place;
//  - a request refused on its header block (`screen`) is answered before its
//    body is read, so only a client the routes accept can make the server
//    buffer a body.
// Pipelined requests are answered one after another in the order sent.
//
// Threading: bind, start and stop from one thread. The routes run on the
// server's thread; a Responder and an EventStream may be used from any thread
// (keep_place excepted).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "loopback/http_message.h"
#include "shell/result.h"

namespace shell::loopback {

inline constexpr std::size_t kMaxConnections = 1024;
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr std::size_t kMaxHeaderLines = 100;
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
// From a connection's first byte (or the previous answer) to the end of its
// header block.
inline constexpr std::chrono::seconds kHeaderWindow{5};
// How long a new connection may stay silent before its first byte.
inline constexpr std::chrono::seconds kSilenceWindow{5};
// From the end of the header block to the end of the body.
inline constexpr std::chrono::seconds kBodyWindow{10};
// How long one write may wait for a client that does not read.
inline constexpr std::chrono::seconds kWriteWindow{30};
// A write waiting this long means a client that stopped reading: its connection
// no longer keeps its place at the connection cap.
inline constexpr std::chrono::seconds kStalledWrite{1};
// After a refusal the server stops sending and reads (and drops) what the
// client still sends for at most this long, so the client reads the answer
// instead of a reset.
inline constexpr std::chrono::seconds kLingerWindow{2};
// Frames an event stream's client has not read yet; past this it is closed.
inline constexpr std::size_t kMaxStreamBacklogBytes = 1024 * 1024;

class Session;
struct ServerGate;

// The open end of an event stream: frames written after the response head.
class EventStream {
 public:
  EventStream(std::shared_ptr<ServerGate> gate, std::weak_ptr<Session> session);
  // Queues bytes for the client; nothing once the stream has ended.
  void send(std::string bytes) const;
  // Ends the stream and closes its connection.
  void close() const;

 private:
  std::shared_ptr<ServerGate> gate_;
  std::weak_ptr<Session> session_;
};

struct StreamOptions {
  // Written when nothing else was for `heartbeat_every`, so a client and the
  // server both notice a connection that went away.
  std::string heartbeat;
  std::chrono::seconds heartbeat_every{15};
  // Runs once on the server's thread when the stream has ended, whoever ended it.
  std::function<void()> on_closed;
};

// The answer to one request. Copies share it; the first answer wins. A request
// whose every Responder copy is dropped unanswered gets 503.
class Responder {
 public:
  struct State;
  explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void send(HttpResponse response) const;
  // Answers with `head` (status, type, headers) and keeps the connection open
  // for the stream's frames. The connection closes when the stream ends.
  std::shared_ptr<EventStream> stream(HttpResponse head, StreamOptions options) const;
  // Sends `fallback` when no answer was given within `delay`.
  void fallback_after(std::chrono::milliseconds delay, HttpResponse fallback) const;
  // The connection keeps its place at the connection cap until this request's
  // answer is written (an event stream: until it ends), unless a write to its
  // client stalls for kStalledWrite. For the requests the app must not lose to
  // a crowd of other connections. Call it from the route, on the server's thread.
  void keep_place() const;

 private:
  std::shared_ptr<State> state_;
};

struct HttpRoutes {
  // Sees the header block of each request before its body is read; an answer
  // refuses the request there.
  std::function<std::optional<HttpResponse>(const HttpRequest& head)> screen;
  // Gets each whole request that `screen` let through.
  std::function<void(HttpRequest request, Responder respond)> handle;
};

class HttpServer {
 public:
  // Binds 127.0.0.1:port (0: an ephemeral port); serves once start() is called.
  static Result<std::unique_ptr<HttpServer>> bind(int port, HttpRoutes routes);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  void start();
  // Closes every connection and waits for the server's thread. Idempotent.
  void stop();

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell::loopback
