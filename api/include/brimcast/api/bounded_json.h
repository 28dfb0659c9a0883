// The reader of JSON that comes from outside the process (bridge bodies, command
// arguments, the update feed, files and stored payloads): text becomes an nlohmann
// value only while it nests at most kMaxDepth levels. The parser is nlohmann's SAX
// parser, which keeps its own stack, so no text grows the call stack however deep
// it is; the first container past the limit stops the reading there, so nothing
// deeper is ever built (nor copied, printed or compared later, which nlohmann does
// recursively).
//
// Stateless free functions; safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "brimcast/api/json_error.h"

namespace api::json {

// How many arrays and objects may hold one another (the outermost counts as 1).
// Our own documents nest about six levels; anything far deeper is hostile.
inline constexpr std::size_t kMaxDepth = 64;

// The reason a document is refused for its depth: "nested deeper than 64 levels".
std::string nested_too_deep_text();

struct Bounds {
  std::size_t max_depth = kMaxDepth;
  // 0: a document nested too deep is refused (Category::kTooDeep). A level n > 0:
  // a member of an object at level n whose value nests too deep is left out
  // instead; it stays under its key as a discarded value (which JSON text itself
  // never yields) and the reading goes on. With 2, the members of `args` in
  // {"cmd": ..., "args": {...}} are left out one by one, so the command can name
  // the argument it refuses. Nesting past the limit anywhere else still refuses.
  std::size_t leave_out_members_at = 0;
};

// The pages' invocation messages {"cmd": ..., "args": {...}, "label": ...}: an
// argument nested too deep is left out by itself, so the command refuses it by name.
inline constexpr Bounds kInvocationBounds{kMaxDepth, 2};

// Exactly one JSON value with only white space around it, as nlohmann::json::parse
// reads it (a syntax error's text is the library's own message), within `bounds`.
// Json is nlohmann::json or nlohmann::ordered_json.
template <typename Json>
JsonResult<Json> read_bounded(std::string_view text, Bounds bounds = {});

// Whether a value holds more than `levels` levels of arrays and objects (a scalar
// holds none). Walks the value without recursion.
template <typename Json>
bool nested_deeper_than(const Json& value, std::size_t levels);

}  // namespace api::json
