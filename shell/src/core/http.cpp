#include "shell/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <memory>

#include "shell/outside_text.h"

namespace shell::http {

// --- Abort -------------------------------------------------------------------

void Abort::trigger() {
  std::lock_guard lock(mutex_);
  triggered_ = true;
  for (auto& [id, wake] : watchers_) {
    wake();
  }
}

bool Abort::triggered() const {
  std::lock_guard lock(mutex_);
  return triggered_;
}

std::uint64_t Abort::watch(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  watchers_.emplace_back(id, std::move(wake));
  return id;
}

void Abort::unwatch(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(watchers_, [id](const auto& w) { return w.first == id; });
}

// --- status phrases ----------------------------------------------------------

std::string_view reason_phrase(int status) {
  // The registered codes with their standard phrases.
  struct Phrase {
    int code;
    std::string_view text;
  };
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Content Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Content"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& p : kPhrases) {
    if (p.code == status) {
      return p.text;
    }
  }
  return {};
}

std::optional<std::string> find_header(const Response& response, std::string_view name) {
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (const auto& h : response.headers) {
    if (same(h.name, name)) {
      return h.value;
    }
  }
  return std::nullopt;
}

std::string answer_text(const Response& response) {
  return response.cut_short ? *response.cut_short : bounded_outside_text(response.body);
}

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<UrlParts> parse_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* out = nullptr;
    if (curl_url_get(u.get(), which, &out, 0) != CURLUE_OK || out == nullptr) {
      return std::nullopt;
    }
    std::string s(out);
    curl_free(out);
    return s;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host) {
    return std::nullopt;
  }
  std::transform(scheme->begin(), scheme->end(), scheme->begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return UrlParts{*scheme, *host};
}

bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "[::1]";
}

// A header line may carry no line break or NUL: it would end the header early and
// let the rest be read as another header.
bool header_safe(std::string_view s) {
  return std::none_of(s.begin(), s.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && space(s.back())) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// The announced length of a response: its Content-Length when that is one number.
std::optional<std::uint64_t> announced_length(const std::vector<Header>& headers) {
  Response probe;
  probe.headers = headers;
  auto text = find_header(probe, "Content-Length");
  if (!text || text->empty()) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc() || end != text->data() + text->size()) {
    return std::nullopt;
  }
  return n;
}

// One exchange in progress: what the callbacks collect.
struct Transfer {
  const Request* request = nullptr;
  CURL* easy = nullptr;
  Response response;
  std::optional<bool> success;             // of the response whose body is arriving
  bool body_started = false;               // the headers of a 2xx answer are in
  std::optional<std::uint64_t> announced;  // its Content-Length
  std::uint64_t received = 0;
  // Stopped on purpose: a non-2xx body reached the cap, or a 2xx body is not read.
  bool enough = false;
  std::optional<std::string> failure;  // a sink error or an oversized body

  void start_hop() {
    response = Response{};
    success.reset();
    body_started = false;
    announced.reset();
    received = 0;
    enough = false;
    failure.reset();
  }

  // The headers of an answer are in. For a 2xx one its announced length is held to
  // the limit and the caller is told, before any of the body is taken. False stops
  // the transfer (the reason is in `failure`, or none when `enough`).
  bool headers_done() {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (body_started || code < 200 || code > 299) {
      return true;  // an informational, redirect or error answer, or trailers
    }
    body_started = true;
    const Request& r = *request;
    if (!r.read_success_body) {
      enough = true;
      return false;
    }
    announced = announced_length(response.headers);
    if (announced && *announced > r.max_body_bytes) {
      failure = "response body of " + std::to_string(*announced) +
                " bytes announced, larger than " + std::to_string(r.max_body_bytes) + " bytes";
      return false;
    }
    if (r.on_body_start) {
      if (Status s = r.on_body_start(announced); !s) {
        failure = s.message();
        return false;
      }
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after 100 Continue, or an informational one): its headers only.
    t->response.headers.clear();
  } else if (line == "\r\n" || line == "\n") {
    if (!t->headers_done()) {
      return 0;
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->response.headers.push_back(
        Header{trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->success) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    t->success = code >= 200 && code <= 299;
  }
  const std::string_view chunk(data, n);
  if (!*t->success) {
    const size_t room = kErrorBodyCap - std::min(kErrorBodyCap, t->response.body.size());
    if (n > room) {
      t->response.body.append(chunk.substr(0, room));
      t->enough = true;
      return 0;  // enough of it: stop reading
    }
    t->response.body.append(chunk);
    return n;
  }
  const Request& r = *t->request;
  t->received += n;
  if (t->received > r.max_body_bytes) {
    t->failure = "response body larger than " + std::to_string(r.max_body_bytes) + " bytes";
    return 0;
  }
  if (t->announced && t->received > *t->announced) {
    t->failure =
        "response body longer than its announced " + std::to_string(*t->announced) + " bytes";
    return 0;
  }
  if (r.body_sink) {
    if (Status s = r.body_sink(chunk); !s) {
      t->failure = s.message();
      return 0;
    }
  } else {
    t->response.body.append(chunk);
  }
  if (r.on_progress) {
    r.on_progress(t->received, t->announced);
  }
  return n;
}

using EasyPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiPtr = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using ListPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// OpenSSL's words for a handshake that failed on the protocol version: the server
// answered our TLS 1.2/1.3 hello with an older version or refused it with a
// protocol-version alert, or signed its key exchange as only TLS 1.0/1.1 do.
bool outdated_tls(std::string_view text) {
  constexpr std::string_view kMarks[] = {"unsupported protocol", "alert protocol version",
                                         "legacy sigalg disallowed or unsupported"};
  return std::any_of(std::begin(kMarks), std::end(kMarks),
                     [&](std::string_view mark) { return text.find(mark) != text.npos; });
}

// The error text of a failed transfer: the transport's own where it names the
// cause, else what went wrong in words. `answering`: the answer's status was in.
std::string failure_text(CURL* easy, CURLcode code, const char* errbuf, bool answering) {
  std::string text = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(code);
  if (code == CURLE_SSL_CONNECT_ERROR && outdated_tls(text)) {
    return "the server only offers an outdated TLS version (" + text + ")";
  }
  long os_errno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  if (answering && code == CURLE_RECV_ERROR && os_errno == ECONNRESET) {
    return "connection reset while reading the answer";
  }
  return text;
}

bool is_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Sets the method and body of one hop on the handle.
void set_method(CURL* easy, const std::string& method, const std::string* body) {
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  if (body != nullptr) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    if (method != "POST") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return;
  }
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

}  // namespace

Schemes build_schemes() {
#if defined(BRIMCAST_ALLOW_LOOPBACK_HTTP)
  return Schemes::kHttpsOrLoopbackHttp;
#else
  return Schemes::kHttpsOnly;
#endif
}

std::optional<std::string> refused_url(std::string_view url, Schemes schemes) {
  auto parts = parse_url(url);
  if (!parts) {
    return "invalid URL: " + bounded_outside_text(url);
  }
  if (parts->scheme == "https") {
    return std::nullopt;
  }
  if (parts->scheme == "http" && schemes == Schemes::kHttpsOrLoopbackHttp &&
      is_loopback_host(parts->host)) {
    return std::nullopt;
  }
  if (parts->scheme == "http" && schemes == Schemes::kHttpsOrLoopbackHttp) {
    return "plain http is allowed only to 127.0.0.1: " + bounded_outside_text(url);
  }
  return "only https URLs are allowed: " + bounded_outside_text(url);
}

Result<Response> perform(const Request& request) {
  init_curl_once();
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();

  for (const auto& h : request.headers) {
    if (h.name.empty() || !header_safe(h.name) || !header_safe(h.value) ||
        h.name.find(':') != std::string::npos) {
      return Error{"request header " + (header_safe(h.name) ? "\"" + h.name + "\" " : "") +
                   "contains a character that is not allowed"};
    }
  }
  if (request.abort && request.abort->triggered()) {
    return Error{kAbortedText};
  }

  EasyPtr easy(curl_easy_init(), curl_easy_cleanup);
  MultiPtr multi(curl_multi_init(), curl_multi_cleanup);
  if (!easy || !multi) {
    return Error{"could not start an HTTP request"};
  }
  ListPtr headers(nullptr, curl_slist_free_all);
  {
    curl_slist* list = nullptr;
    for (const auto& h : request.headers) {
      const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      list = curl_slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip before a large body.
    list = curl_slist_append(list, "Expect:");
    headers.reset(list);
  }

  Transfer t;
  t.request = &request;
  t.easy = easy.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, each hop checked
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR,
                   request.schemes == Schemes::kHttpsOnly ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // TLS 1.0 and 1.1 are refused whatever the server's cipher, at its hello.
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  CURLM* m = multi.get();
  std::uint64_t watch_id = 0;
  if (request.abort) {
    watch_id = request.abort->watch([m] { curl_multi_wakeup(m); });
  }
  struct Unwatch {
    Abort* abort;
    std::uint64_t id;
    ~Unwatch() {
      if (abort != nullptr) {
        abort->unwatch(id);
      }
    }
  } unwatch{request.abort.get(), watch_id};

  std::string url = request.url;
  std::string method = request.method;
  bool send_body = !request.body.empty() || method == "POST" || method == "PUT";
  for (int hop = 0;; ++hop) {
    if (auto refused = refused_url(url, request.schemes)) {
      return Error{*refused};
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    const auto remaining = request.total_timeout - elapsed;
    if (remaining.count() <= 0) {
      return Error{"request timed out after " + std::to_string(request.total_timeout.count()) +
                   " ms"};
    }
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min(request.connect_timeout, remaining).count()));
    // Test servers on loopback are reached directly, whatever proxy is configured.
    auto parts = parse_url(url);
    curl_easy_setopt(e, CURLOPT_NOPROXY, parts && is_loopback_host(parts->host) ? "*" : nullptr);
    set_method(e, method, send_body ? &request.body : nullptr);
    t.start_hop();
    errbuf[0] = '\0';

    curl_multi_add_handle(m, e);
    bool aborted = false;
    int running = 1;
    CURLMcode multi_code = CURLM_OK;
    while (true) {
      if (multi_code = curl_multi_perform(m, &running); multi_code != CURLM_OK) {
        break;
      }
      if (running == 0) {
        break;
      }
      if (request.abort && request.abort->triggered()) {
        aborted = true;
        break;
      }
      curl_multi_poll(m, nullptr, 0, 1000, nullptr);
      if (request.abort && request.abort->triggered()) {
        aborted = true;
        break;
      }
    }
    CURLcode code = CURLE_OK;
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &pending)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
        code = msg->data.result;
      }
    }
    curl_multi_remove_handle(m, e);
    if (aborted) {
      return Error{kAbortedText};
    }
    if (multi_code != CURLM_OK) {
      return Error{curl_multi_strerror(multi_code)};
    }
    if (t.failure) {
      return Error{*t.failure};
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.enough)) {
      std::string text = failure_text(e, code, errbuf, status >= 200);
      if (status >= 300) {
        // The server had already refused: its status stands, with why its body ended.
        t.response.status = static_cast<int>(status);
        t.response.reason = std::string(reason_phrase(t.response.status));
        t.response.cut_short = std::move(text);
        return std::move(t.response);
      }
      return Error{text};
    }

    char* location = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    if (request.follow_redirects && is_redirect(status) && location != nullptr) {
      if (hop >= request.max_redirects) {
        return Error{"too many redirects (more than " + std::to_string(request.max_redirects) +
                     ")"};
      }
      const std::string next = location;
      // A 303, and a 301 or 302 after a POST, go on as GET without the body.
      if ((status == 303 && method != "HEAD") ||
          ((status == 301 || status == 302) && method == "POST")) {
        method = "GET";
        send_body = false;
      }
      url = next;
      continue;
    }
    t.response.status = static_cast<int>(status);
    t.response.reason = std::string(reason_phrase(t.response.status));
    return std::move(t.response);
  }
}

}  // namespace shell::http
