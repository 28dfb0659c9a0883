// HttpRequest and HttpResponse: one request as the loopback server hands it to
// its routes, and the answer they give back. Plain values with no threading
// contract of their own; the helpers are pure functions.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::loopback {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // as sent: "GET", "POST", ...
  std::string target;  // as sent: path and query
  std::string path;    // the target before its query, percent-decoded
  HeaderList query;    // the query's parameters, decoded, in order
  HeaderList headers;  // as sent, in order
  std::string body;    // empty while only the header block is in
  int version = 11;    // 10 for HTTP/1.0, 11 for HTTP/1.1

  // Header names compare without regard to case.
  bool has_header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  // The index-th value of the header, or "" when there is none.
  std::string header(std::string_view name, std::size_t index = 0) const;
  // The first value of the query parameter.
  std::optional<std::string> param(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;  // none when empty
  HeaderList headers;
  std::string body;
  // When set, the body in place of `body`: bytes kept elsewhere (an embedded
  // file), sent without being copied.
  std::shared_ptr<const std::string> shared_body;

  std::string_view payload() const {
    return shared_body ? std::string_view(*shared_body) : std::string_view(body);
  }
};

// "%41" -> "A"; malformed escapes stay as they are. In a query '+' is a space.
std::string percent_decode(std::string_view text, bool plus_is_space);

// Splits a request target into its decoded path and query parameters.
void split_target(std::string_view target, std::string& path, HeaderList& query);

// True when the header block could be read more than one way: a repeated
// Host, Origin, Content-Type, Content-Length or Transfer-Encoding, a
// Content-Length that is not one number, or a Transfer-Encoding other than
// exactly "chunked". Such a request is refused rather than guessed at, since
// whatever else reads it (a check, a proxy) may read it the other way.
bool head_is_ambiguous(const HttpRequest& head);

// A response with a plain-text body.
HttpResponse text_response(int status, std::string body);

}  // namespace shell::loopback
