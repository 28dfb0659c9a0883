// Unicode white space (the White_Space property) in UTF-8 text: what a user sees as
// nothing, the no-break and ideographic spaces included. Bytes that are not
// well-formed UTF-8 are never white space.
//
// Pure functions; safe from any thread.
#pragma once

#include <string_view>

namespace util {

bool is_unicode_space(char32_t c);

// `text` without its leading and trailing white space.
std::string_view trim_unicode_space(std::string_view text);

// Whether nothing but white space is left after trimming.
inline bool is_blank(std::string_view text) {
  return trim_unicode_space(text).empty();
}

}  // namespace util
