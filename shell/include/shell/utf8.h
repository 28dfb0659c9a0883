// UTF-8 checks for text that comes from outside (files, paths, servers' answers):
// whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most
// U+10FFFF), and a copy with every ill-formed sequence replaced by U+FFFD for
// display.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

bool valid_utf8(std::string_view s);

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view s);

// One step through UTF-8 text: the code point that starts at a byte and how many
// bytes it takes; an ill-formed sequence reads as U+FFFD over its maximal
// ill-formed part.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
  bool well_formed = false;
};
CodePoint code_point_at(std::string_view s, std::size_t i);

}  // namespace shell
