#include "loopback/http_message.h"

#include <algorithm>
#include <cctype>

namespace shell::loopback {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

bool HttpRequest::has_header(std::string_view name) const {
  return header_count(name) > 0;
}

std::size_t HttpRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [name](const auto& h) { return same_name(h.first, name); }));
}

std::string HttpRequest::header(std::string_view name, std::size_t index) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name) && index-- == 0) {
      return value;
    }
  }
  return {};
}

std::optional<std::string> HttpRequest::param(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) {
      return value;
    }
  }
  return std::nullopt;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

void split_target(std::string_view target, std::string& path, HeaderList& query) {
  std::size_t mark = target.find('?');
  path = percent_decode(target.substr(0, mark), false);
  query.clear();
  if (mark == std::string_view::npos) {
    return;
  }
  std::string_view rest = target.substr(mark + 1);
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) {
      continue;
    }
    std::size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    query.emplace_back(percent_decode(key, true), percent_decode(value, true));
  }
}

bool head_is_ambiguous(const HttpRequest& head) {
  for (std::string_view name :
       {"Host", "Origin", "Content-Type", "Content-Length", "Transfer-Encoding"}) {
    if (head.header_count(name) > 1) {
      return true;
    }
  }
  if (head.has_header("Content-Length")) {
    const std::string length = head.header("Content-Length");
    if (length.empty() || !std::all_of(length.begin(), length.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      return true;
    }
  }
  return head.has_header("Transfer-Encoding") &&
         !same_name(head.header("Transfer-Encoding"), "chunked");
}

HttpResponse text_response(int status, std::string body) {
  HttpResponse res;
  res.status = status;
  res.content_type = "text/plain; charset=utf-8";
  res.body = std::move(body);
  return res;
}

}  // namespace shell::loopback
