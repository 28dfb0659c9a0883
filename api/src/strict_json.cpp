#include "brimcast/api/strict_json.h"

#include <nlohmann/json.hpp>

#include "brimcast/api/bounded_json.h"

#include <charconv>
#include <iterator>
#include <optional>

namespace api::json {

namespace {

Position position_at(std::string_view text, size_t offset) {
  if (offset > text.size()) {
    offset = text.size();
  }
  Position p;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.column = offset - line_start;
  return p;
}

std::string with_position(const std::string& message, Position at) {
  return message + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

// Forward iterator over the text that tells the reader how far the parser has read.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  size_t* count = nullptr;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    ++*count;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
  bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  TreeBuilder(std::string_view text, const size_t* consumed) : text_(text), consumed_(consumed) {}

  bool null() override { return scalar(Value{}, false); }
  bool boolean(bool b) override {
    Value v;
    v.type = Value::Type::kBool;
    v.boolean = b;
    return scalar(std::move(v), false);
  }
  bool number_integer(number_integer_t n) override {
    Value v;
    v.type = Value::Type::kInt;
    v.int_value = n;
    return scalar(std::move(v), true);
  }
  bool number_unsigned(number_unsigned_t n) override {
    Value v;
    v.type = Value::Type::kUint;
    v.uint_value = n;
    return scalar(std::move(v), true);
  }
  bool number_float(number_float_t d, const string_t&) override {
    Value v;
    v.type = Value::Type::kFloat;
    v.float_value = d;
    return scalar(std::move(v), true);
  }
  bool string(string_t& s) override {
    Value v;
    v.type = Value::Type::kString;
    v.text = std::move(s);
    return scalar(std::move(v), false);
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value::Type::kObject); }
  bool key(string_t& k) override {
    keys_.back() = Member{std::move(k), here(false), Value{}};
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::Type::kArray); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // Drop the library's "[json.exception.…] " tag and its own "line, column" part;
    // ours follows.
    if (what.rfind("[json.exception.", 0) == 0) {
      if (auto close = what.find("] "); close != std::string::npos) {
        what = what.substr(close + 2);
      }
    }
    if (auto at = what.find(": "); at != std::string::npos && what.rfind("parse error", 0) == 0) {
      what = what.substr(at + 2);
    }
    // The position counts the character the parser failed on; past the end means the
    // text stopped early.
    size_t offset = position < text_.size() ? position : text_.size();
    bool eof = position > text_.size() || what.find("unexpected end of input") != std::string::npos;
    error_ = JsonError{eof ? JsonError::Category::kEof : JsonError::Category::kSyntax,
                       with_position(what, position_at(text_, offset))};
    return false;
  }

  std::optional<Value>& root() { return root_; }
  std::optional<JsonError>& error() { return error_; }

 private:
  Position here(bool number) const {
    size_t offset = *consumed_;
    // A number is only known to end when the character after it has been read.
    if (number && offset > 0 && offset <= text_.size()) {
      char c = text_[offset - 1];
      bool number_char =
          (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
      if (!number_char) {
        --offset;
      }
    }
    return position_at(text_, offset);
  }

  bool attach(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& parent = stack_.back();
    if (parent.type == Value::Type::kObject) {
      Member m = std::move(keys_.back());
      m.value = std::move(v);
      parent.members.push_back(std::move(m));
    } else {
      parent.items.push_back(std::move(v));
    }
    return true;
  }

  bool scalar(Value v, bool number) {
    v.end = here(number);
    return attach(std::move(v));
  }

  bool open(Value::Type type) {
    if (stack_.size() >= kMaxDepth) {
      error_ = JsonError{JsonError::Category::kTooDeep,
                         with_position(nested_too_deep_text(), here(false))};
      return false;
    }
    Value v;
    v.type = type;
    stack_.push_back(std::move(v));
    keys_.emplace_back();
    return true;
  }

  bool close() {
    Value v = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    v.end = here(false);
    return attach(std::move(v));
  }

  std::string_view text_;
  const size_t* consumed_;
  std::vector<Value> stack_;
  std::vector<Member> keys_;
  std::optional<Value> root_;
  std::optional<JsonError> error_;
};

std::string format_double(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

}  // namespace

JsonResult<Value> parse(std::string_view text) {
  size_t consumed = 0;
  TreeBuilder builder(text, &consumed);
  CountingIterator first{text.data(), &consumed};
  CountingIterator last{text.data() + text.size(), &consumed};
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true);
  } catch (const std::exception& e) {
    return JsonError{JsonError::Category::kSyntax, e.what()};
  }
  if (!ok || !builder.root()) {
    if (builder.error()) {
      return std::move(*builder.error());
    }
    return JsonError{JsonError::Category::kSyntax,
                     with_position("invalid JSON", position_at(text, consumed))};
  }
  return std::move(*builder.root());
}

std::string describe(const Value& v) {
  switch (v.type) {
    case Value::Type::kNull:
      return "null";
    case Value::Type::kBool:
      return std::string("boolean `") + (v.boolean ? "true" : "false") + "`";
    case Value::Type::kInt:
      return "integer `" + std::to_string(v.int_value) + "`";
    case Value::Type::kUint:
      return "integer `" + std::to_string(v.uint_value) + "`";
    case Value::Type::kFloat:
      return "floating point `" + format_double(v.float_value) + "`";
    case Value::Type::kString:
      return "string " +
             nlohmann::json(v.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Value::Type::kObject:
      return "map";
    case Value::Type::kArray:
      return "sequence";
  }
  return "value";
}

JsonError data_error(const std::string& message, Position at) {
  return JsonError{JsonError::Category::kData, with_position(message, at)};
}

JsonError invalid_type(const Value& found, const std::string& expected) {
  return data_error("invalid type: " + describe(found) + ", expected " + expected, found.end);
}

JsonError missing_field(const std::string& key, Position at) {
  return data_error("missing field `" + key + "`", at);
}

JsonError duplicate_field(const std::string& key, Position at) {
  return data_error("duplicate field `" + key + "`", at);
}

JsonError invalid_length(size_t n, const std::string& expected, Position at) {
  return data_error("invalid length " + std::to_string(n) + ", expected " + expected, at);
}

}  // namespace api::json
