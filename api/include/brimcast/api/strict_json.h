// A strict JSON reader for small records: the whole text becomes a tree of Values,
// each remembering where in the text it ended, so record decoders can report
// "missing field", "duplicate field" or "invalid type" errors with a line and
// column. Object members keep their order and duplicates (decoders decide which
// duplicates matter). Nesting deeper than kMaxDepth (bounded_json.h) is refused when
// the parser meets the first level too many, so the tree never grows past it.
//
// Stateless free functions; safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brimcast/api/json_error.h"

namespace api::json {

// 1-based line; column = characters of that line up to and including the last one read.
struct Position {
  size_t line = 1;
  size_t column = 0;
};

struct Member;

struct Value {
  enum class Type { kNull, kBool, kInt, kUint, kFloat, kString, kObject, kArray };
  Type type = Type::kNull;
  bool boolean = false;
  int64_t int_value = 0;
  uint64_t uint_value = 0;
  double float_value = 0;
  std::string text;             // kString: the string
  std::vector<Member> members;  // kObject, in text order
  std::vector<Value> items;     // kArray
  Position end;                 // just after the value
};

struct Member {
  std::string key;
  Position key_end;
  Value value;
};

// Parses exactly one JSON value, with only white space around it.
JsonResult<Value> parse(std::string_view text);

// How an invalid-type message names a value: "integer `5`", "string \"a\"", "map"...
std::string describe(const Value& v);

// "{message} at line L column C" as a data error.
JsonError data_error(const std::string& message, Position at);

// The common messages.
JsonError invalid_type(const Value& found, const std::string& expected);
JsonError missing_field(const std::string& key, Position at);
JsonError duplicate_field(const std::string& key, Position at);
JsonError invalid_length(size_t n, const std::string& expected, Position at);

}  // namespace api::json
