// The loopback back end: the embedded UI and the bridge over HTTP on
// 127.0.0.1, for a browser (Chromium in the end-to-end tests) or a machine
// without a display. Every request needs the token; the Host header must name
// the loopback address and our port; no CORS headers are ever sent.
//
// A page on another port of 127.0.0.1 is the same *site*, so the browser sends
// it our cookie too. The cookie therefore only opens pages, assets and the
// event stream; an invoke needs the token as a Bearer header (which only our
// own pages can read, from the token meta tag of the page), a JSON body and no
// sign of coming from another origin.
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "brimcast/api/bounded_json.h"
#include "core/log.h"
#include "core/stand_in_tray.h"
#include "loopback/http_server.h"
#include "shell/asset_cache.h"
#include "shell/backends.h"

namespace shell {

namespace {

using loopback::HttpRequest;
using loopback::HttpResponse;
using loopback::Responder;

constexpr const char* kCookieName = "brimcast_token";
constexpr const char* kTokenMetaName = "brimcast-token";

// Past this many open event streams, a new one closes the oldest (a reloaded
// page's stream may linger until its next write fails).
constexpr size_t kMaxEventStreams = 8;
constexpr auto kEventHeartbeatEvery = std::chrono::seconds(15);
// How long a desktop route waits for the main loop to run its event.
constexpr auto kDesktopEventWait = std::chrono::seconds(10);

Result<std::string> random_token() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Error{std::string("could not make a token: ") + std::strerror(errno)};
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

std::optional<std::string> cookie_value(const std::string& header, std::string_view name) {
  std::string_view rest(header);
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view part = trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos && trim(part.substr(0, eq)) == name) {
      return std::string(trim(part.substr(eq + 1)));
    }
  }
  return std::nullopt;
}

// "application/json", with or without parameters such as a charset.
bool is_json_content_type(std::string_view type) {
  std::string_view media = trim(type.substr(0, type.find(';')));
  if (media.size() != std::string_view("application/json").size()) {
    return false;
  }
  return std::equal(media.begin(), media.end(), "application/json", [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

// The page with the token as a meta tag at the top of its head, so the UI can
// send it as the Bearer header (a page reached through the cookie alone has
// no token in its address).
std::string with_token_meta(std::string html, const std::string& token) {
  std::string meta =
      "<meta name=\"" + std::string(kTokenMetaName) + "\" content=\"" + token + "\">";
  size_t head = html.find("<head>");
  size_t at = head == std::string::npos ? 0 : head + std::string_view("<head>").size();
  html.insert(at, meta);
  return html;
}

bool valid_event_name(const std::string& name) {
  return !name.empty() && name.find_first_of("\r\n") == std::string::npos;
}

// One EventSource connection: the events for its window label.
struct Subscriber {
  std::string label;
  std::shared_ptr<loopback::EventStream> stream;
};

HttpResponse json_response(int status, const nlohmann::ordered_json& body) {
  HttpResponse res;
  res.status = status;
  res.content_type = "application/json";
  res.headers = {{"Cache-Control", "no-store"}};
  res.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return res;
}

HttpResponse refusal(int status, const std::string& why) {
  return json_response(status, {{"ok", false}, {"error", why}});
}

class LoopbackWindow;

class LoopbackAppImpl final : public LoopbackApp {
 public:
  LoopbackAppImpl(ShellConfig config, LoopbackOptions options, std::string token)
      : LoopbackApp(std::move(config)),
        options_(std::move(options)),
        token_(std::move(token)),
        main_thread_(std::this_thread::get_id()),
        assets_(this->config().assets) {}

  ~LoopbackAppImpl() override {
    stop_delayed_posts();
    shutdown();
  }

  Status bind() {
    loopback::HttpRoutes routes;
    routes.screen = [this](const HttpRequest& head) { return screen(head); };
    routes.handle = [this](HttpRequest req, Responder respond) {
      route(std::move(req), std::move(respond));
    };
    auto server = loopback::HttpServer::bind(options_.port, std::move(routes));
    if (!server) {
      return Status::error(server.error());
    }
    server_ = std::move(*server);
    return Status::ok();
  }

  // LoopbackApp
  int port() const override { return server_->port(); }
  const std::string& token() const override { return token_; }
  std::string start_url() const override {
    return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + token_;
  }

  // App: windows
  Result<std::shared_ptr<Window>> create_window(const WindowOptions& options) override;
  std::shared_ptr<Window> get_window(const std::string& label) override;
  std::vector<std::string> window_labels() override;

  // App: tray
  Result<std::shared_ptr<Tray>> create_tray(TrayOptions options) override {
    // Its client plays the desktop: it sends the icon's events and reads it back.
    return trays_.create(std::move(options), TrayDocking::Docked, "the loopback back end's client");
  }
  std::shared_ptr<Tray> tray_by_id(const std::string& id) override { return trays_.get(id); }

  // App: events
  Status emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    return publish(std::nullopt, event, payload);
  }
  Status emit_to(const std::string& label, const std::string& event,
                 const nlohmann::ordered_json& payload) override {
    return publish(label, event, payload);
  }

  // App: main thread
  void post_to_main(std::function<void()> fn) override {
    std::lock_guard lock(queue_mutex_);
    if (stopping_) {
      return;  // dropped: a Reply inside answers "dropped"
    }
    tasks_.push_back(std::move(fn));
    queue_cv_.notify_one();
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  void request_exit(int code) override {
    std::lock_guard lock(queue_mutex_);
    exit_code_ = code;
    exit_requested_ = true;
    queue_cv_.notify_one();
  }

 protected:
  Status run_loop(const SetupHook& setup) override {
    main_thread_ = std::this_thread::get_id();
    server_->start();
    if (setup) {
      Status s = setup(*this);
      if (!s) {
        return s;
      }
    }
    // Only a start that succeeded tells its URL: a client waiting for the line
    // never gets one from a process that is about to exit.
    announce_start();
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock lock(queue_mutex_);
        queue_cv_.wait(lock, [this] { return exit_requested_ || !tasks_.empty(); });
        if (exit_requested_) {
          break;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return Status::ok();
  }

  int exit_code() const override {
    std::lock_guard lock(queue_mutex_);
    return exit_code_;
  }

  void shutdown() override {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(queue_mutex_);
      if (stopping_) {
        return;
      }
      stopping_ = true;
      dropped.swap(tasks_);
    }
    dropped.clear();  // waiting invocations get their "dropped" answer
    {
      std::lock_guard lock(subscribers_mutex_);
      for (auto& s : subscribers_) {
        s->stream->close();
      }
      subscribers_.clear();
    }
    if (server_) {
      server_->stop();
    }
  }

  Status start_dragging(const std::string&) override {
    return Status::ok();  // a browser tab cannot be moved from the page
  }

  void wake_for_restart() override { request_exit(0); }

 private:
  friend class LoopbackWindow;

  void announce_start() const {
    std::string line = "Brimcast UI: " + start_url();
    if (options_.announce) {
      options_.announce(line);
    } else {
      std::fputs((line + "\n").c_str(), stdout);
      std::fflush(stdout);
    }
  }

  Status publish(const std::optional<std::string>& label, const std::string& event,
                 const nlohmann::ordered_json& payload) {
    if (!valid_event_name(event)) {
      return Status::error("invalid event name");
    }
    std::string frame = "event: " + event + "\ndata: " +
                        payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                        "\n\n";
    std::lock_guard lock(subscribers_mutex_);
    for (auto& s : subscribers_) {
      if (!label || s->label == *label) {
        s->stream->send(frame);
      }
    }
    return Status::ok();
  }

  bool host_ok(const HttpRequest& req) const {
    std::string host = req.header("Host");
    std::string port = ":" + std::to_string(this->port());
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  bool bearer_ok(const HttpRequest& req) const {
    std::string auth = req.header("Authorization");
    return auth.rfind("Bearer ", 0) == 0 && constant_time_equal(trim(auth.substr(7)), token_);
  }

  bool authorised(const HttpRequest& req) const {
    if (bearer_ok(req)) {
      return true;
    }
    for (size_t i = 0; i < req.header_count("Cookie"); ++i) {
      auto v = cookie_value(req.header("Cookie", i), kCookieName);
      if (v && constant_time_equal(*v, token_)) {
        return true;
      }
    }
    return false;
  }

  // False when the browser says the request comes from another origin: an
  // Origin header that is not ours (the Host header is checked already), or a
  // Sec-Fetch-Site other than "same-origin". Clients that are not browsers
  // send neither.
  bool from_own_origin(const HttpRequest& req) const {
    if (req.has_header("Origin") && req.header("Origin") != "http://" + req.header("Host")) {
      return false;
    }
    return !req.has_header("Sec-Fetch-Site") || req.header("Sec-Fetch-Site") == "same-origin";
  }

  // Answered from the cache, which decompresses each file once and off the
  // server's thread; `respond` may run on the cache's thread.
  void serve_asset(const std::string& path, const Responder& respond) {
    assets_.fetch(path, [this, respond](std::shared_ptr<const Asset> asset) {
      respond.send(asset_response(std::move(asset)));
    });
  }

  // From any thread: reads only what never changes after start.
  HttpResponse asset_response(std::shared_ptr<const Asset> asset) const {
    if (asset == nullptr) {
      return loopback::text_response(404, "not found");
    }
    HttpResponse res;
    // No other page may frame ours (clickjacking).
    res.headers = {{"Content-Security-Policy", config().csp + "; frame-ancestors 'none'"},
                   {"X-Frame-Options", "DENY"},
                   {"X-Content-Type-Options", "nosniff"}};
    res.content_type = asset->mime_type;
    if (asset->mime_type.rfind("text/html", 0) == 0) {
      res.headers.emplace_back("Cache-Control", "no-store");
      res.body = with_token_meta(asset->body, token_);
    } else {
      res.headers.emplace_back("Cache-Control", "no-cache");
      // Sent from the cache as it is: a bundle is megabytes.
      res.shared_body = std::shared_ptr<const std::string>(asset, &asset->body);
    }
    return res;
  }

  // What can be decided from the header block alone, before any body is read:
  // the Host, the start URL, and whether the request carries the token at all.
  std::optional<HttpResponse> screen(const HttpRequest& req) const {
    if (!host_ok(req)) {
      return loopback::text_response(403, "forbidden");
    }
    // The start URL authenticates through its query and sets the cookie.
    if (req.path == "/" && req.param("token")) {
      if (!constant_time_equal(*req.param("token"), token_)) {
        return loopback::text_response(401, "unauthorized");
      }
      HttpResponse res;
      res.status = 302;
      res.headers = {{"Location", "/index.html"},
                     {"Set-Cookie", std::string(kCookieName) + "=" + token_ +
                                        "; Path=/; HttpOnly; SameSite=Strict"}};
      return res;
    }
    if (!authorised(req)) {
      return loopback::text_response(401, "unauthorized");
    }
    return std::nullopt;
  }

  void route(HttpRequest req, Responder respond) {
    const bool get = req.method == "GET" || req.method == "HEAD";
    if (req.path == "/ipc/invoke") {
      if (req.method == "POST") {
        return invoke_route(req, respond);
      }
    } else if (req.path == "/ipc/events") {
      if (req.method == "GET") {
        return events_route(req, respond);
      }
    } else if (req.path == "/ipc/windows" || req.path == "/ipc/tray") {
      if (get || req.method == "POST") {
        return desktop_route(req, respond);
      }
    } else if (get) {
      // Everything else is a page or a file of the UI.
      return serve_asset(req.path, respond);
    }
    respond.send(loopback::text_response(404, "not found"));
  }

  void invoke_route(const HttpRequest& req, const Responder& respond) {
    if (!bearer_ok(req)) {
      return respond.send(refusal(401, "invoke needs the token as a Bearer header"));
    }
    if (!is_json_content_type(req.header("Content-Type"))) {
      return respond.send(refusal(415, "invoke needs Content-Type: application/json"));
    }
    if (!from_own_origin(req)) {
      return respond.send(refusal(403, "invoke from another origin"));
    }
    respond.keep_place();
    invoke(req, respond);
  }

  void events_route(const HttpRequest& req, const Responder& respond) {
    if (!from_own_origin(req)) {
      return respond.send(refusal(403, "event stream from another origin"));
    }
    auto sub = std::make_shared<Subscriber>();
    sub->label = req.param("label").value_or("main");
    std::lock_guard lock(subscribers_mutex_);
    if (stopping_subscribers()) {
      return respond.send(loopback::text_response(503, "shutting down"));
    }
    respond.keep_place();
    if (subscribers_.size() >= kMaxEventStreams) {
      subscribers_.front()->stream->close();
      subscribers_.pop_front();
    }
    HttpResponse head;
    head.content_type = "text/event-stream";
    head.headers = {{"Cache-Control", "no-store"}};
    loopback::StreamOptions options;
    options.heartbeat = ": keep-alive\n\n";
    options.heartbeat_every = kEventHeartbeatEvery;
    options.on_closed = [this, gone = sub.get()] {
      std::lock_guard lock(subscribers_mutex_);
      subscribers_.remove_if([gone](const auto& s) { return s.get() == gone; });
    };
    sub->stream = respond.stream(std::move(head), std::move(options));
    sub->stream->send("retry: 1000\n\n");
    subscribers_.push_back(std::move(sub));
  }

  // There is no desktop here, so tests play its part: they send the tray icon's
  // pointer and menu events (POST /ipc/tray) and read back what the windows and
  // the icon show (GET /ipc/windows, GET /ipc/tray). Only a client holding the
  // token in the Authorization header may, never a page through its cookie.
  void desktop_route(const HttpRequest& req, const Responder& respond) {
    if (!bearer_ok(req)) {
      return respond.send(json_response(401, {{"error", "unauthorized"}}));
    }
    if (req.path == "/ipc/windows") {
      if (req.method == "POST") {
        return respond.send(loopback::text_response(404, "not found"));
      }
      return respond.send(json_response(200, windows_report()));
    }
    if (req.method != "POST") {
      auto tray =
          std::dynamic_pointer_cast<detail::StandInTray>(trays_.get(req.param("id").value_or("")));
      if (!tray) {
        return respond.send(json_response(404, {{"error", "no such tray icon"}}));
      }
      return respond.send(json_response(200, {{"id", tray->id()},
                                              {"tooltip", tray->tooltip()},
                                              {"docked", tray->docked()},
                                              {"hasIcon", tray->has_icon()}}));
    }
    auto read = api::json::read_bounded<nlohmann::json>(req.body);
    nlohmann::json body = read ? std::move(read).value() : nlohmann::json();
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) {
      return respond.send(json_response(400, {{"error", "expected {\"id\": string, ...}"}}));
    }
    auto tray =
        std::dynamic_pointer_cast<detail::StandInTray>(trays_.get(body["id"].get<std::string>()));
    if (!tray) {
      return respond.send(json_response(404, {{"error", "no such tray icon"}}));
    }
    std::function<void()> act;
    if (body.contains("menu") && body["menu"].is_string()) {
      act = [tray, item = body["menu"].get<std::string>()] { tray->choose(item); };
    } else if (auto event = tray_event_from(body.value("event", nlohmann::json()))) {
      act = [tray, e = *event] { tray->deliver(e); };
    } else {
      return respond.send(
          json_response(400, {{"error", "expected \"menu\" or a valid \"event\""}}));
    }
    // Handlers run on the main thread, as a desktop's would; answer once done.
    respond.fallback_after(kDesktopEventWait,
                           json_response(503, {{"error", "the main loop did not run the event"}}));
    post_to_main([act, respond] {
      act();
      respond.send(json_response(200, {{"ok", true}}));
    });
  }

  static std::optional<TrayEvent> tray_event_from(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) {
      return std::nullopt;
    }
    static const std::map<std::string, TrayEventKind> kinds = {
        {"click", TrayEventKind::Click},
        {"double-click", TrayEventKind::DoubleClick},
        {"enter", TrayEventKind::Enter},
        {"move", TrayEventKind::Move},
        {"leave", TrayEventKind::Leave}};
    static const std::map<std::string, MouseButton> buttons = {{"left", MouseButton::Left},
                                                               {"right", MouseButton::Right},
                                                               {"middle", MouseButton::Middle}};
    auto kind = kinds.find(j["kind"].get<std::string>());
    auto button = buttons.find(j.value("button", "left"));
    const std::string state = j.value("state", "up");
    if (kind == kinds.end() || button == buttons.end() || (state != "up" && state != "down")) {
      return std::nullopt;
    }
    // Screen coordinates, which X keeps in 16 bits: anything far outside is no
    // rectangle, and would overflow the integer positions worked out from it.
    constexpr double kFarthest = 65535;
    auto rect_of = [](const nlohmann::json& r) -> std::optional<TrayRect> {
      if (!r.is_object()) {
        return std::nullopt;
      }
      TrayRect out;
      for (auto [key, field] : {std::pair{"x", &out.x}, std::pair{"y", &out.y},
                                std::pair{"width", &out.width}, std::pair{"height", &out.height}}) {
        auto v = r.find(key);
        if (v == r.end() || !v->is_number() || !(std::abs(v->get<double>()) <= kFarthest)) {
          return std::nullopt;
        }
        *field = v->get<double>();
      }
      return out;
    };
    TrayEvent e;
    e.kind = kind->second;
    e.button = button->second;
    e.state = state == "up" ? ButtonState::Up : ButtonState::Down;
    if (j.contains("rect")) {
      auto r = rect_of(j["rect"]);
      if (!r) {
        return std::nullopt;
      }
      e.rect = *r;
    }
    if (j.contains("monitor")) {
      e.monitor = rect_of(j["monitor"]);
      if (!e.monitor) {
        return std::nullopt;
      }
    }
    return e;
  }

  nlohmann::json windows_report();

  bool stopping_subscribers() const {
    std::lock_guard lock(queue_mutex_);
    return stopping_;
  }

  // The body is read on the main thread, where the command runs: a large one then
  // never holds the server's thread, which every other connection shares.
  void invoke(const HttpRequest& req, const Responder& respond) {
    post_to_main([this, body = req.body, respond] {
      if (auto inv = invocation_from(body, respond)) {
        // The connection waits for the answer; the server's thread does not.
        Reply reply([respond](ReplyValue v) {
          respond.send(
              json_response(200, v.ok ? nlohmann::ordered_json{{"ok", true}, {"value", v.value}}
                                      : nlohmann::ordered_json{{"ok", false}, {"error", v.error}}));
        });
        dispatch(*inv, reply);
      }
    });
  }

  // The invocation a body asks for; none when it is refused (answered here).
  std::optional<Invocation> invocation_from(const std::string& text, const Responder& respond) {
    // An argument nested too deep reaches the command as a left-out value, which it
    // refuses by name; too deep elsewhere, the body is refused here.
    auto read = api::json::read_bounded<nlohmann::json>(text, api::json::kInvocationBounds);
    if (!read) {
      respond.send(refusal(400, "invalid request body: " + read.error().message));
      return std::nullopt;
    }
    nlohmann::json body = std::move(read).value();
    if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
      respond.send(
          refusal(400, "invalid request body: expected {\"cmd\": string, \"args\": object}"));
      return std::nullopt;
    }
    Invocation inv;
    inv.cmd = body["cmd"].get<std::string>();
    if (auto args = body.find("args"); args != body.end() && !args->is_null()) {
      inv.args = std::move(*args);
    } else {
      inv.args = nlohmann::json::object();
    }
    if (!inv.args.is_object()) {
      respond.send(refusal(400, "invalid request body: args must be an object"));
      return std::nullopt;
    }
    auto label = body.find("label");
    inv.label = label != body.end() && label->is_string() ? label->get<std::string>() : "main";
    return inv;
  }

  LoopbackOptions options_;
  std::string token_;
  std::unique_ptr<loopback::HttpServer> server_;
  std::thread::id main_thread_;
  // After what its callbacks read (token_, the config), so it stops first.
  AssetCache assets_;

  mutable std::mutex queue_mutex_;
  std::condition_variable queue_cv_;
  std::deque<std::function<void()>> tasks_;
  bool exit_requested_ = false;
  bool stopping_ = false;
  int exit_code_ = 0;

  std::mutex subscribers_mutex_;
  std::list<std::shared_ptr<Subscriber>> subscribers_;

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<LoopbackWindow>> windows_;
  detail::TrayRegistry trays_;
};

// A window of the loopback back end is the state a browser page would show:
// the page is opened by the client, the shell keeps visibility and position.
class LoopbackWindow final : public Window {
 public:
  LoopbackWindow(LoopbackAppImpl& app, WindowOptions options)
      : app_(app),
        options_(std::move(options)),
        visible_(options_.visible),
        focused_(options_.visible && options_.focused) {}

  const std::string& label() const override { return options_.label; }
  Status show() override {
    return set([this] { visible_ = true; });
  }
  Status hide() override {
    return set([this] {
      visible_ = false;
      focused_ = false;
    });
  }
  Status set_focus() override {
    return set([this] { focused_ = true; });
  }
  Status set_position(int x, int y) override {
    return set([this, x, y] { position_ = {x, y}; });
  }
  // What a browser page of this window would show, for the desktop routes.
  nlohmann::json report() {
    std::lock_guard lock(mutex_);
    return {{"visible", visible_},
            {"focused", focused_},
            {"position", {position_.first, position_.second}}};
  }
  Result<bool> is_visible() override {
    std::lock_guard lock(mutex_);
    if (closed_) {
      return Error{"window " + options_.label + " was closed"};
    }
    return visible_;
  }
  // A browser page's window has the size its browser gives it: the one asked for.
  Result<Size> inner_size() override {
    std::lock_guard lock(mutex_);
    if (closed_) {
      return Error{"window " + options_.label + " was closed"};
    }
    return options_.inner_size;
  }
  Status close() override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) {
        return Status::error("window " + options_.label + " was closed");
      }
      closed_ = true;
    }
    std::lock_guard lock(app_.windows_mutex_);
    app_.windows_.erase(options_.label);
    return Status::ok();
  }

 private:
  template <typename F>
  Status set(F f) {
    std::lock_guard lock(mutex_);
    if (closed_) {
      return Status::error("window " + options_.label + " was closed");
    }
    f();
    return Status::ok();
  }

  LoopbackAppImpl& app_;
  WindowOptions options_;
  std::mutex mutex_;
  bool visible_;
  bool focused_ = false;
  bool closed_ = false;
  std::pair<int, int> position_{0, 0};
};

Result<std::shared_ptr<Window>> LoopbackAppImpl::create_window(const WindowOptions& options) {
  std::lock_guard lock(windows_mutex_);
  if (windows_.count(options.label) != 0) {
    return Error{"a window labelled " + options.label + " already exists"};
  }
  auto w = std::make_shared<LoopbackWindow>(*this, options);
  windows_[options.label] = w;
  return std::shared_ptr<Window>(w);
}

nlohmann::json LoopbackAppImpl::windows_report() {
  std::map<std::string, std::shared_ptr<LoopbackWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows = windows_;
  }
  nlohmann::json out = nlohmann::json::object();
  for (auto& [label, w] : windows) {
    out[label] = w->report();
  }
  return out;
}

std::shared_ptr<Window> LoopbackAppImpl::get_window(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> LoopbackAppImpl::window_labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) {
    labels.push_back(label);
  }
  return labels;
}

}  // namespace

Result<std::unique_ptr<LoopbackApp>> make_loopback_app(ShellConfig config,
                                                       LoopbackOptions options) {
  auto token = random_token();
  if (!token) {
    return Error{token.error()};
  }
  auto app = std::make_unique<LoopbackAppImpl>(std::move(config), std::move(options), *token);
  Status bound = app->bind();
  if (!bound) {
    return Error{bound.message()};
  }
  return std::unique_ptr<LoopbackApp>(std::move(app));
}

}  // namespace shell
