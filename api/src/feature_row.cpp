#include "brimcast/api/feature_row.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "brimcast/api/strict_json.h"

namespace api {

namespace {

constexpr std::array<const char*, 13> kKeys = {
    "device_id",          "id",           "minute_start_utc", "hour_of_day", "day_of_week",
    "utc_offset_minutes", "active",       "backspace_rate",   "median_iki",  "cv_iki",
    "log_jerk",           "dc_per_click", "idle_ratio"};

constexpr const char* kExpectRecord = "struct FeatureRow";
constexpr const char* kExpectArray = "struct FeatureRow with 13 elements";

bool append_string(std::string& out, const std::string& s, std::string* error) {
  try {
    out += nlohmann::ordered_json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return true;
  } catch (const nlohmann::json::exception& e) {
    if (error != nullptr) {
      *error = e.what();
    }
    return false;
  }
}

template <typename Int>
void append_int(std::string& out, Int v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, d);  // shortest text that reads back as d
  out.append(buf, res.ptr);
}

void append_key(std::string& out, const char* key, bool& first) {
  if (!first) {
    out += ',';
  }
  first = false;
  out += '"';
  out += key;
  out += "\":";
}

// Decoding of the thirteen fields, shared by the object and the array form.
class Decoder {
 public:
  std::optional<JsonError> field(size_t index, const json::Value& v) {
    switch (index) {
      case 0:
        return optional_string(v, row.device_id);
      case 1:
        return string(v, row.id);
      case 2:
        return int64(v, row.minute_start_utc);
      case 3:
        return int32(v, row.hour_of_day);
      case 4:
        return int32(v, row.day_of_week);
      case 5:
        return int32(v, row.utc_offset_minutes);
      case 6:
        return int32(v, row.active);
      case 7:
        return optional_double(v, row.backspace_rate);
      case 8:
        return optional_double(v, row.median_iki);
      case 9:
        return optional_double(v, row.cv_iki);
      case 10:
        return optional_double(v, row.log_jerk);
      case 11:
        return optional_double(v, row.dc_per_click);
      case 12:
        return optional_double(v, row.idle_ratio);
    }
    return std::nullopt;
  }

  FeatureRow row;

 private:
  static std::optional<JsonError> string(const json::Value& v, std::string& out) {
    if (v.type != json::Value::Type::kString) {
      return json::invalid_type(v, "a string");
    }
    out = v.text;
    return std::nullopt;
  }
  static std::optional<JsonError> optional_string(const json::Value& v,
                                                  std::optional<std::string>& out) {
    if (v.type == json::Value::Type::kNull) {
      out.reset();
      return std::nullopt;
    }
    std::string s;
    if (auto e = string(v, s)) {
      return e;
    }
    out = std::move(s);
    return std::nullopt;
  }
  template <typename Int>
  static std::optional<JsonError> integer(const json::Value& v, Int& out, const char* expected) {
    using Limits = std::numeric_limits<Int>;
    if (v.type == json::Value::Type::kInt) {
      if (v.int_value >= Limits::min() && v.int_value <= Limits::max()) {
        out = static_cast<Int>(v.int_value);
        return std::nullopt;
      }
    } else if (v.type == json::Value::Type::kUint) {
      if (v.uint_value <= static_cast<uint64_t>(Limits::max())) {
        out = static_cast<Int>(v.uint_value);
        return std::nullopt;
      }
    } else {
      return json::invalid_type(v, expected);
    }
    return json::data_error("invalid value: " + json::describe(v) + ", expected " + expected,
                            v.end);
  }
  static std::optional<JsonError> int64(const json::Value& v, int64_t& out) {
    return integer(v, out, "i64");
  }
  static std::optional<JsonError> int32(const json::Value& v, int32_t& out) {
    return integer(v, out, "i32");
  }
  static std::optional<JsonError> optional_double(const json::Value& v,
                                                  std::optional<double>& out) {
    switch (v.type) {
      case json::Value::Type::kNull:
        out.reset();
        return std::nullopt;
      case json::Value::Type::kInt:
        out = static_cast<double>(v.int_value);
        return std::nullopt;
      case json::Value::Type::kUint:
        out = static_cast<double>(v.uint_value);
        return std::nullopt;
      case json::Value::Type::kFloat:
        out = v.float_value;
        return std::nullopt;
      default:
        return json::invalid_type(v, "f64");
    }
  }
};

JsonResult<FeatureRow> read_object(const json::Value& v) {
  Decoder d;
  std::array<bool, kKeys.size()> seen{};
  for (const json::Member& m : v.members) {
    size_t index = kKeys.size();
    for (size_t i = 0; i < kKeys.size(); ++i) {
      if (m.key == kKeys[i]) {
        index = i;
        break;
      }
    }
    if (index == kKeys.size()) {
      continue;  // not a field: skipped with its value
    }
    if (seen[index]) {
      return json::duplicate_field(m.key, m.key_end);
    }
    seen[index] = true;
    if (auto e = d.field(index, m.value)) {
      return std::move(*e);
    }
  }
  // device_id and the six features may be missing; the six in between may not.
  for (size_t i = 1; i <= 6; ++i) {
    if (!seen[i]) {
      return json::missing_field(kKeys[i], v.end);
    }
  }
  return std::move(d.row);
}

JsonResult<FeatureRow> read_array(const json::Value& v) {
  Decoder d;
  for (size_t i = 0; i < v.items.size() && i < kKeys.size(); ++i) {
    if (auto e = d.field(i, v.items[i])) {
      return std::move(*e);
    }
  }
  if (v.items.size() != kKeys.size()) {
    return json::invalid_length(v.items.size(), kExpectArray, v.end);
  }
  return std::move(d.row);
}

}  // namespace

namespace detail {

bool append_feature_row(std::string& out, const FeatureRow& row, std::string* error) {
  std::string s;
  s.reserve(320);
  s += '{';
  bool first = true;
  if (row.device_id) {
    append_key(s, kKeys[0], first);
    if (!append_string(s, *row.device_id, error)) {
      return false;
    }
  }
  append_key(s, kKeys[1], first);
  if (!append_string(s, row.id, error)) {
    return false;
  }
  append_key(s, kKeys[2], first);
  append_int(s, row.minute_start_utc);
  append_key(s, kKeys[3], first);
  append_int(s, row.hour_of_day);
  append_key(s, kKeys[4], first);
  append_int(s, row.day_of_week);
  append_key(s, kKeys[5], first);
  append_int(s, row.utc_offset_minutes);
  append_key(s, kKeys[6], first);
  append_int(s, row.active);
  const std::optional<double>* features[] = {&row.backspace_rate, &row.median_iki,
                                             &row.cv_iki,         &row.log_jerk,
                                             &row.dc_per_click,   &row.idle_ratio};
  for (size_t i = 0; i < 6; ++i) {
    if (features[i]->has_value()) {
      append_key(s, kKeys[7 + i], first);
      append_double(s, **features[i]);
    }
  }
  s += '}';
  out += s;
  return true;
}

}  // namespace detail

JsonResult<std::string> write_feature_row(const FeatureRow& row) {
  std::string out;
  std::string error;
  if (!detail::append_feature_row(out, row, &error)) {
    return JsonError{JsonError::Category::kWrite, error};
  }
  return out;
}

JsonResult<FeatureRow> read_feature_row(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) {
    return parsed.error();
  }
  const json::Value& v = *parsed;
  switch (v.type) {
    case json::Value::Type::kObject:
      return read_object(v);
    case json::Value::Type::kArray:
      return read_array(v);
    default:
      return json::invalid_type(v, kExpectRecord);
  }
}

}  // namespace api
