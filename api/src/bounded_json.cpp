#include "brimcast/api/bounded_json.h"

#include <exception>
#include <utility>
#include <vector>

namespace api::json {

namespace {

// Builds the value from the parser's events, as nlohmann's own DOM builder does,
// while counting levels: past the limit it refuses, or leaves one member out.
template <typename Json>
class BoundedBuilder final : public nlohmann::json_sax<Json> {
 public:
  using typename nlohmann::json_sax<Json>::number_integer_t;
  using typename nlohmann::json_sax<Json>::number_unsigned_t;
  using typename nlohmann::json_sax<Json>::number_float_t;
  using typename nlohmann::json_sax<Json>::string_t;
  using typename nlohmann::json_sax<Json>::binary_t;

  explicit BoundedBuilder(Bounds bounds) : bounds_(bounds) {}

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool b) override { return scalar(Json(b)); }
  bool number_integer(number_integer_t n) override { return scalar(Json(n)); }
  bool number_unsigned(number_unsigned_t n) override { return scalar(Json(n)); }
  bool number_float(number_float_t d, const string_t&) override { return scalar(Json(d)); }
  bool string(string_t& s) override { return scalar(Json(std::move(s))); }
  bool binary(binary_t&) override { return false; }  // JSON text has none
  bool start_object(std::size_t) override { return open(Json::value_t::object); }
  bool key(string_t& k) override {
    if (!skipping()) {
      slot_ = &(*stack_.back())[std::move(k)];
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::value_t::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }
  Json& root() { return root_; }

 private:
  bool skipping() const { return skip_to_ != 0; }

  // Where the next value goes: the root, the end of the open array, or the slot of
  // the key just read.
  Json* place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* parent = stack_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      return &parent->back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  bool scalar(Json v) {
    if (!skipping()) {
      place(std::move(v));
    }
    return true;
  }

  bool open(typename Json::value_t type) {
    ++depth_;
    if (skipping()) {
      return true;
    }
    if (depth_ > bounds_.max_depth) {
      return leave_out_or_refuse();
    }
    stack_.push_back(place(Json(type)));
    return true;
  }

  bool close() {
    --depth_;
    if (skipping()) {
      if (depth_ == skip_to_) {
        skip_to_ = 0;  // the left-out member has ended
      }
      return true;
    }
    stack_.pop_back();
    return true;
  }

  // The container just opened is one level too many. Its ancestor that is a member
  // of an object at the leave-out level is dropped, with everything read into it;
  // the events up to that member's end are then ignored.
  bool leave_out_or_refuse() {
    const std::size_t level = bounds_.leave_out_members_at;
    if (level == 0 || level > bounds_.max_depth || !stack_[level - 1]->is_object()) {
      too_deep_ = true;
      return false;
    }
    Json discarded(Json::value_t::discarded);
    if (depth_ == level + 1) {
      *slot_ = std::move(discarded);  // the member is the container just opened
    } else {
      *stack_[level] = std::move(discarded);
      stack_.resize(level);
    }
    skip_to_ = level;
    return true;
  }

  const Bounds bounds_;
  Json root_;
  std::vector<Json*> stack_;  // the open containers, the root's first
  Json* slot_ = nullptr;
  std::size_t depth_ = 0;    // levels open in the text, skipped ones included
  std::size_t skip_to_ = 0;  // while leaving a member out: the level it ends at
  bool too_deep_ = false;
  std::string error_;
};

}  // namespace

std::string nested_too_deep_text() {
  return "nested deeper than " + std::to_string(kMaxDepth) + " levels";
}

template <typename Json>
JsonResult<Json> read_bounded(std::string_view text, Bounds bounds) {
  BoundedBuilder<Json> builder(bounds);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder,
                         nlohmann::json::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& e) {
    return JsonError{JsonError::Category::kSyntax, e.what()};
  }
  if (builder.too_deep()) {
    return JsonError{JsonError::Category::kTooDeep, nested_too_deep_text()};
  }
  if (!ok) {
    return JsonError{JsonError::Category::kSyntax,
                     builder.error().empty() ? "invalid JSON" : builder.error()};
  }
  return std::move(builder.root());
}

template <typename Json>
bool nested_deeper_than(const Json& value, std::size_t levels) {
  std::vector<std::pair<const Json*, std::size_t>> todo{{&value, 1}};
  while (!todo.empty()) {
    auto [v, level] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) {
      continue;
    }
    if (level > levels) {
      return true;
    }
    for (const Json& child : *v) {
      todo.emplace_back(&child, level + 1);
    }
  }
  return false;
}

template JsonResult<nlohmann::json> read_bounded(std::string_view, Bounds);
template JsonResult<nlohmann::ordered_json> read_bounded(std::string_view, Bounds);
template bool nested_deeper_than(const nlohmann::json&, std::size_t);
template bool nested_deeper_than(const nlohmann::ordered_json&, std::size_t);

}  // namespace api::json
