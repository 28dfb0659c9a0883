#include "loopback/http_server.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/log.h"
#include "loopback/body_writer.h"
#include "shell/signal_stack.h"

namespace shell::loopback {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Enough for a whole header block plus what a pipelining client sent after it.
constexpr std::size_t kReadBufferBytes = kMaxHeaderBytes + 16 * 1024;
// The first read of a new connection, and each read of bytes that are dropped.
constexpr std::size_t kSmallReadBytes = 4096;
// A body up to this size goes out in one write with its head, from the loop; a
// bigger one is written by the BodyWriter.
constexpr std::size_t kLoopBodyBytes = 16 * 1024;
// Descriptors beyond the connections: the store, logs, clients of other services.
constexpr rlim_t kSpareDescriptors = 512;

std::string_view view(beast::string_view s) {
  return {s.data(), s.size()};
}

void close_on_exec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// Every connection is a descriptor: make room for all of them and the rest of
// the process, as far as the hard limit allows.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return;
  }
  const rlim_t wanted = kMaxConnections + kSpareDescriptors;
  if (limit.rlim_cur >= wanted) {
    return;
  }
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    detail::log().warn("loopback server: could not raise the descriptor limit");
  }
}

// kMaxConnections; a test build may lower it through BRIMCAST_TEST_MAX_CONNECTIONS
// so a test can fill every place without opening a thousand sockets.
std::size_t connection_cap() {
#if defined(BRIMCAST_TEST_HOOKS) && BRIMCAST_TEST_HOOKS
  if (const char* cap = std::getenv("BRIMCAST_TEST_MAX_CONNECTIONS"); cap && *cap) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(cap, &end, 10);
    if (end && *end == '\0' && value >= 1 && value <= kMaxConnections) {
      return static_cast<std::size_t>(value);
    }
  }
#endif
  return kMaxConnections;
}

// A test build told BRIMCAST_TEST_OVERFLOW_STACK=server overflows the server
// thread's stack at its first connection, so a test sees that a crash there
// still leaves the crash marker.
bool overflows_at_a_connection() {
#if defined(BRIMCAST_TEST_HOOKS) && BRIMCAST_TEST_HOOKS
  const char* where = std::getenv("BRIMCAST_TEST_OVERFLOW_STACK");
  return where != nullptr && std::string_view(where) == "server";
#else
  return false;
#endif
}

bool same_text(std::string_view a, std::string_view b) {
  return beast::iequals(beast::string_view(a.data(), a.size()),
                        beast::string_view(b.data(), b.size()));
}

// Parses one request into an HttpRequest, counting its header lines.
class RequestParser final : public http::basic_parser<true> {
 public:
  RequestParser() {
    header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    body_limit(kMaxBodyBytes);
  }
  HttpRequest& request() { return request_; }

 private:
  void on_request_impl(http::verb, beast::string_view method, beast::string_view target,
                       int version, beast::error_code&) override {
    request_.method.assign(method.data(), method.size());
    request_.target.assign(target.data(), target.size());
    request_.version = version;
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override {
    ec = http::error::bad_version;  // a request parser sees no status line
  }
  void on_field_impl(http::field, beast::string_view name, beast::string_view value,
                     beast::error_code& ec) override {
    if (header_done_) {
      return;  // trailer fields of a chunked body: bounded by the read buffer, unused
    }
    if (request_.headers.size() >= kMaxHeaderLines) {
      ec = http::error::header_limit;
      return;
    }
    request_.headers.emplace_back(std::string(view(name)), std::string(view(value)));
  }
  void on_header_impl(beast::error_code&) override { header_done_ = true; }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                         beast::error_code&) override {
    if (length) {
      request_.body.reserve(
          static_cast<std::size_t>(std::min<std::uint64_t>(*length, kMaxBodyBytes)));
    }
  }
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                 beast::error_code&) override {
    request_.body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}

  HttpRequest request_;
  bool header_done_ = false;
};

std::string response_head(const HttpResponse& res, bool keep_alive, bool chunked,
                          std::size_t length) {
  http::response<http::empty_body> head{static_cast<http::status>(res.status), 11};
  if (!res.content_type.empty()) {
    head.set(http::field::content_type, res.content_type);
  }
  for (const auto& [name, value] : res.headers) {
    head.insert(name, value);
  }
  if (chunked) {
    head.chunked(true);
  } else {
    head.content_length(length);
  }
  head.keep_alive(keep_alive);
  if (keep_alive) {
    // Tells clients that pool connections when this one will be closed unused.
    head.set(http::field::keep_alive, "timeout=" + std::to_string(kHeaderWindow.count()));
  }
  std::ostringstream out;
  out << head.base();
  return out.str();
}

// A request the parser could not read, as opposed to a connection that ended
// or timed out on the way.
bool is_malformed(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

std::string chunk(std::string_view bytes) {
  std::ostringstream out;
  out << std::hex << bytes.size() << "\r\n" << bytes << "\r\n";
  return out.str();
}

}  // namespace

// Lets other threads reach the server's thread while it runs, and never after.
struct ServerGate {
  explicit ServerGate(net::io_context& io) : io(io) {}

  template <typename F>
  void post(F&& fn) {
    std::lock_guard lock(mutex);
    if (open) {
      net::post(io, std::forward<F>(fn));
    }
  }
  void shut() {
    std::lock_guard lock(mutex);
    open = false;
  }

  std::mutex mutex;
  bool open = true;
  net::io_context& io;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  enum class Phase { Reading, Serving, Streaming, Closing, Closed };

  Session(HttpServer::Impl& server, tcp::socket socket)
      : server_(server),
        stream_(std::move(socket)),
        buffer_(kReadBufferBytes),
        heartbeat_(stream_.get_executor()),
        fallback_(stream_.get_executor()) {}

  void start();
  // Closes the connection at once (eviction, shutdown).
  void finish();
  Phase phase() const { return phase_; }
  // Whether the connection cap must leave this connection open.
  bool holds_place(Clock::time_point now) const {
    return kept_ && !(writing_ && now - write_began_ >= kStalledWrite);
  }

  // From the route of the request being answered, on the server's thread.
  void keep_place() {
    if (phase_ == Phase::Serving) {
      kept_ = true;
    }
  }

  // From a Responder or an EventStream, on the server's thread.
  void answer(HttpResponse response);
  void begin_stream(HttpResponse head, StreamOptions options);
  void stream_bytes(std::string bytes);
  void end_stream();
  void arm_fallback(std::chrono::milliseconds delay, std::shared_ptr<Responder::State> state,
                    HttpResponse fallback);

  std::list<std::shared_ptr<Session>>::iterator slot;

 private:
  void wait_for_first_byte();
  void read_header();
  void on_header();
  void read_body();
  // The request could not be read whole: in its header block or in its body.
  void read_failed(const beast::error_code& ec, bool in_header);
  void dispatch();
  void refuse(int status, std::string why);
  void enqueue(std::string bytes);
  void write_next();
  // Hands a big answer to the BodyWriter; false when it cannot take it.
  bool write_aside(std::string& head, HttpResponse& response);
  void on_written();
  void read_and_drop();
  void linger();
  void arm_heartbeat();

  HttpServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Phase phase_ = Phase::Reading;
  Clock::time_point header_deadline_;
  bool keep_alive_ = true;
  bool head_only_ = false;
  bool reading_ = false;  // a read that drops what it gets is under way
  bool writing_ = false;
  Clock::time_point write_began_;
  bool kept_ = false;  // see keep_place
  bool close_after_write_ = false;
  std::deque<std::string> out_;
  std::size_t out_bytes_ = 0;
  net::steady_timer heartbeat_;
  std::string heartbeat_bytes_;
  std::chrono::seconds heartbeat_every_{0};
  std::function<void()> on_stream_closed_;
  net::steady_timer fallback_;
};

struct HttpServer::Impl {
  explicit Impl(HttpRoutes r)
      : routes(std::move(r)), acceptor(io), gate(std::make_shared<ServerGate>(io)) {}

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) {
        return;
      }
      if (ec.value() == EMFILE || ec.value() == ENFILE) {
        // Out of descriptors: give up the oldest connection we may and retry.
        make_room();
        retry_accept();
        return;
      }
      if (ec) {
        accept();  // the client went before we took it
        return;
      }
      if (overflows_at_a_connection()) {
        overflow_stack();
      }
      admit(std::move(socket));
      accept();
    });
  }

  void retry_accept() {
    auto timer = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(20));
    timer->async_wait([this, timer](beast::error_code ec) {
      if (!ec && acceptor.is_open()) {
        accept();
      }
    });
  }

  void admit(tcp::socket socket) {
    close_on_exec(socket.native_handle());
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (sessions.size() >= max_connections && !make_room()) {
      socket.close(ignored);  // every connection keeps its place: no room
      return;
    }
    auto session = std::make_shared<Session>(*this, std::move(socket));
    sessions.push_back(session);
    session->slot = std::prev(sessions.end());
    session->start();
  }

  // Closes the oldest connection that does not hold its place; false when
  // every one does.
  bool make_room() {
    const auto now = Clock::now();
    for (auto& s : sessions) {
      if (!s->holds_place(now)) {
        std::shared_ptr<Session> keep = s;
        keep->finish();
        return true;
      }
    }
    return false;
  }

  void remove(Session& s) { sessions.erase(s.slot); }

  HttpRoutes routes;
  net::io_context io;
  tcp::acceptor acceptor;
  std::shared_ptr<ServerGate> gate;
  std::list<std::shared_ptr<Session>> sessions;  // oldest first
  std::size_t max_connections = connection_cap();
  BodyWriter body_writer;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::thread thread;
  bool stopped = false;
  int port = 0;
};

// --- Responder -------------------------------------------------------------

struct Responder::State {
  State(std::shared_ptr<ServerGate> g, std::weak_ptr<Session> s)
      : gate(std::move(g)), session(std::move(s)) {}
  ~State() {
    if (!answered.exchange(true)) {
      deliver(text_response(503, "no answer"));
    }
  }
  bool claim() { return !answered.exchange(true); }
  void deliver(HttpResponse res) {
    gate->post([s = session, res = std::move(res)]() mutable {
      if (auto session = s.lock()) {
        session->answer(std::move(res));
      }
    });
  }

  std::shared_ptr<ServerGate> gate;
  std::weak_ptr<Session> session;
  std::atomic<bool> answered{false};
};

void Responder::send(HttpResponse response) const {
  if (state_->claim()) {
    state_->deliver(std::move(response));
  }
}

std::shared_ptr<EventStream> Responder::stream(HttpResponse head, StreamOptions options) const {
  auto stream = std::make_shared<EventStream>(state_->gate, state_->session);
  if (!state_->claim()) {
    return stream;  // answered already: the stream stays closed
  }
  state_->gate->post(
      [s = state_->session, head = std::move(head), options = std::move(options)]() mutable {
        if (auto session = s.lock()) {
          session->begin_stream(std::move(head), std::move(options));
        } else if (options.on_closed) {
          options.on_closed();
        }
      });
  return stream;
}

void Responder::fallback_after(std::chrono::milliseconds delay, HttpResponse fallback) const {
  state_->gate->post([state = state_, delay, fallback = std::move(fallback)]() mutable {
    if (auto session = state->session.lock()) {
      session->arm_fallback(delay, state, std::move(fallback));
    }
  });
}

void Responder::keep_place() const {
  if (auto session = state_->session.lock()) {
    session->keep_place();
  }
}

EventStream::EventStream(std::shared_ptr<ServerGate> gate, std::weak_ptr<Session> session)
    : gate_(std::move(gate)), session_(std::move(session)) {}

void EventStream::send(std::string bytes) const {
  gate_->post([s = session_, bytes = std::move(bytes)]() mutable {
    if (auto session = s.lock()) {
      session->stream_bytes(std::move(bytes));
    }
  });
}

void EventStream::close() const {
  gate_->post([s = session_] {
    if (auto session = s.lock()) {
      session->end_stream();
    }
  });
}

// --- Session ---------------------------------------------------------------

void Session::start() {
  wait_for_first_byte();
}

void Session::wait_for_first_byte() {
  stream_.expires_after(kSilenceWindow);
  stream_.async_read_some(buffer_.prepare(kSmallReadBytes),
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            if (ec || self->phase_ != Phase::Reading) {
                              self->finish();
                              return;
                            }
                            self->buffer_.commit(n);
                            self->header_deadline_ = Clock::now() + kHeaderWindow;
                            self->read_header();
                          });
}

void Session::read_header() {
  parser_.emplace();
  stream_.expires_at(header_deadline_);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (self->phase_ != Phase::Reading) {
                              return;
                            }
                            if (!ec) {
                              self->on_header();
                            } else {
                              self->read_failed(ec, true);
                            }
                          });
}

void Session::on_header() {
  HttpRequest& head = parser_->request();
  split_target(head.target, head.path, head.query);
  keep_alive_ = parser_->keep_alive();
  head_only_ = head.method == "HEAD";
  if (head_is_ambiguous(head)) {
    refuse(400, "bad request");
    return;
  }
  std::optional<HttpResponse> refused;
  if (server_.routes.screen) {
    refused = server_.routes.screen(head);
  }
  if (refused) {
    phase_ = Phase::Serving;
    // The body stays unread: the connection cannot carry another request.
    keep_alive_ = keep_alive_ && parser_->is_done();
    answer(std::move(*refused));
    return;
  }
  if (parser_->is_done()) {
    dispatch();
    return;
  }
  bool expects_continue = same_text(head.header("Expect"), "100-continue");
  if (!expects_continue) {
    read_body();
    return;
  }
  stream_.expires_after(kWriteWindow);
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     if (ec || self->phase_ != Phase::Reading) {
                       self->finish();
                       return;
                     }
                     self->read_body();
                   });
}

void Session::read_body() {
  stream_.expires_after(kBodyWindow);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     if (self->phase_ != Phase::Reading) {
                       return;
                     }
                     if (!ec) {
                       self->dispatch();
                     } else {
                       self->read_failed(ec, false);
                     }
                   });
}

void Session::read_failed(const beast::error_code& ec, bool in_header) {
  // A full read buffer means the part being read is over its cap.
  const bool too_large = ec == http::error::buffer_overflow;
  if (ec == http::error::header_limit || (in_header && too_large)) {
    refuse(431, "request header fields too large");
  } else if (ec == http::error::body_limit || too_large) {
    refuse(413, "payload too large");
  } else if (is_malformed(ec)) {
    refuse(400, "bad request");
  } else {
    finish();  // too slow, gone, or the socket failed
  }
}

void Session::dispatch() {
  phase_ = Phase::Serving;
  stream_.expires_never();
  HttpRequest request = std::move(parser_->request());
  parser_.reset();
  Responder respond(std::make_shared<Responder::State>(server_.gate, weak_from_this()));
  if (!server_.routes.handle) {
    respond.send(text_response(404, "not found"));
    return;
  }
  try {
    server_.routes.handle(std::move(request), respond);
  } catch (const std::exception& e) {
    detail::log().error("loopback server: a route failed: {}", e.what());
    respond.send(text_response(500, "internal error"));
  }
}

void Session::refuse(int status, std::string why) {
  phase_ = Phase::Serving;
  keep_alive_ = false;
  head_only_ = false;
  answer(text_response(status, std::move(why)));
}

void Session::answer(HttpResponse response) {
  if (phase_ != Phase::Serving) {
    return;
  }
  fallback_.cancel();
  if (response.status >= 400) {
    keep_alive_ = false;  // a refused client sends nothing more here
  }
  close_after_write_ = !keep_alive_;
  const std::string_view body = response.payload();
  std::string head = response_head(response, keep_alive_, false, body.size());
  if (!head_only_ && body.size() > kLoopBodyBytes && write_aside(head, response)) {
    return;
  }
  if (!head_only_) {
    head.append(body);
  }
  enqueue(std::move(head));
}

bool Session::write_aside(std::string& head, HttpResponse& response) {
  if (writing_ || !out_.empty()) {
    return false;
  }
  auto done = [gate = server_.gate, weak = weak_from_this()](bool written) {
    gate->post([weak, written] {
      if (auto self = weak.lock()) {
        self->writing_ = false;
        if (!written || self->phase_ == Phase::Closed) {
          self->finish();
        } else {
          self->on_written();
        }
      }
    });
  };
  if (!server_.body_writer.write(stream_.socket().native_handle(), std::move(head),
                                 std::move(response), kWriteWindow, std::move(done))) {
    return false;
  }
  writing_ = true;
  write_began_ = Clock::now();
  return true;
}

void Session::begin_stream(HttpResponse head, StreamOptions options) {
  if (phase_ != Phase::Serving) {
    if (options.on_closed) {
      options.on_closed();
    }
    return;
  }
  fallback_.cancel();
  phase_ = Phase::Streaming;
  keep_alive_ = false;  // the stream ends with the connection
  on_stream_closed_ = std::move(options.on_closed);
  heartbeat_bytes_ = std::move(options.heartbeat);
  heartbeat_every_ = options.heartbeat_every;
  enqueue(response_head(head, false, true, 0));
  // Reading on tells when the client goes away; what it sends is dropped.
  stream_.expires_never();
  read_and_drop();
  arm_heartbeat();
}

void Session::stream_bytes(std::string bytes) {
  if (phase_ != Phase::Streaming || bytes.empty()) {
    return;
  }
  if (out_bytes_ + bytes.size() > kMaxStreamBacklogBytes) {
    detail::log().warn("loopback server: an event stream's client stopped reading; closing it");
    finish();
    return;
  }
  enqueue(chunk(bytes));
  arm_heartbeat();
}

void Session::end_stream() {
  if (phase_ != Phase::Streaming) {
    return;
  }
  heartbeat_.cancel();
  close_after_write_ = true;
  enqueue("0\r\n\r\n");
}

void Session::arm_heartbeat() {
  if (heartbeat_bytes_.empty()) {
    return;
  }
  heartbeat_.expires_after(heartbeat_every_);
  heartbeat_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec && self->phase_ == Phase::Streaming) {
      self->stream_bytes(self->heartbeat_bytes_);
    }
  });
}

void Session::arm_fallback(std::chrono::milliseconds delay, std::shared_ptr<Responder::State> state,
                           HttpResponse fallback) {
  if (phase_ != Phase::Serving) {
    return;
  }
  fallback_.expires_after(delay);
  fallback_.async_wait(
      [state = std::move(state), fallback = std::move(fallback)](beast::error_code ec) mutable {
        if (!ec && state->claim()) {
          state->deliver(std::move(fallback));
        }
      });
}

void Session::enqueue(std::string bytes) {
  out_bytes_ += bytes.size();
  out_.push_back(std::move(bytes));
  if (!writing_) {
    write_next();
  }
}

void Session::write_next() {
  writing_ = true;
  write_began_ = Clock::now();
  stream_.expires_after(kWriteWindow);
  net::async_write(stream_, net::buffer(out_.front()),
                   [self = shared_from_this()](beast::error_code ec, std::size_t) {
                     self->writing_ = false;
                     if (ec || self->phase_ == Phase::Closed) {
                       self->finish();
                       return;
                     }
                     self->out_bytes_ -= self->out_.front().size();
                     self->out_.pop_front();
                     if (!self->out_.empty()) {
                       self->write_next();
                     } else {
                       self->on_written();
                     }
                   });
}

void Session::on_written() {
  if (close_after_write_) {
    linger();
    return;
  }
  if (phase_ == Phase::Serving) {
    // The next request on this connection, perhaps already in the buffer.
    phase_ = Phase::Reading;
    kept_ = false;
    header_deadline_ = Clock::now() + kHeaderWindow;
    if (buffer_.size() == 0) {
      buffer_.shrink_to_fit();
    }
    read_header();
  }
}

void Session::read_and_drop() {
  reading_ = true;
  buffer_.consume(buffer_.size());
  stream_.async_read_some(buffer_.prepare(kSmallReadBytes), [self = shared_from_this()](
                                                                beast::error_code ec, std::size_t) {
    self->reading_ = false;
    if (self->phase_ == Phase::Closing && ec == net::error::operation_aborted) {
      self->linger();  // cancelled to start the linger's own clock
      return;
    }
    if (ec || self->phase_ == Phase::Closed) {
      self->finish();
      return;
    }
    self->read_and_drop();
  });
}

void Session::linger() {
  if (phase_ == Phase::Closed) {
    return;
  }
  heartbeat_.cancel();
  fallback_.cancel();
  if (phase_ != Phase::Closing) {
    phase_ = Phase::Closing;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    parser_.reset();
    if (reading_) {
      stream_.socket().cancel(ignored);  // restarts below, with a deadline
      return;
    }
  }
  stream_.expires_after(kLingerWindow);
  read_and_drop();
}

void Session::finish() {
  if (phase_ == Phase::Closed) {
    return;
  }
  phase_ = Phase::Closed;
  heartbeat_.cancel();
  fallback_.cancel();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
  out_.clear();
  out_bytes_ = 0;
  parser_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  auto on_closed = std::move(on_stream_closed_);
  on_stream_closed_ = nullptr;
  auto keep = shared_from_this();
  server_.remove(*this);
  if (on_closed) {
    on_closed();
  }
}

// --- HttpServer ------------------------------------------------------------

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  stop();
}

Result<std::unique_ptr<HttpServer>> HttpServer::bind(int port, HttpRoutes routes) {
  raise_descriptor_limit();
  auto impl = std::make_unique<Impl>(std::move(routes));
  beast::error_code ec;
  tcp::endpoint at(net::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  impl->acceptor.open(at.protocol(), ec);
  if (!ec) {
    close_on_exec(impl->acceptor.native_handle());
    impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  }
  if (!ec) {
    impl->acceptor.bind(at, ec);
  }
  if (!ec) {
    impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    return Error{port > 0 ? "could not bind 127.0.0.1:" + std::to_string(port)
                          : std::string("could not bind a loopback port")};
  }
  impl->port = impl->acceptor.local_endpoint(ec).port();
  if (ec || impl->port == 0) {
    return Error{"could not bind a loopback port"};
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

int HttpServer::port() const {
  return impl_->port;
}

void HttpServer::start() {
  Impl& s = *impl_;
  if (s.thread.joinable() || s.stopped) {
    return;
  }
  s.work.emplace(s.io.get_executor());
  s.body_writer.start();
  s.accept();
  s.thread = std::thread([&s] {
    (void)use_alternate_signal_stack();
    while (true) {
      try {
        s.io.run();
        return;
      } catch (const std::exception& e) {
        detail::log().error("loopback server: {}", e.what());
      }
    }
  });
}

void HttpServer::stop() {
  Impl& s = *impl_;
  if (s.stopped) {
    return;
  }
  s.stopped = true;
  s.gate->shut();
  if (!s.thread.joinable()) {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return;
  }
  net::post(s.io, [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    while (!s.sessions.empty()) {
      std::shared_ptr<Session> keep = s.sessions.front();
      keep->finish();
    }
    s.work.reset();
    s.io.stop();
  });
  s.thread.join();
  s.body_writer.stop();
}

}  // namespace shell::loopback
