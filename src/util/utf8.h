// UTF-8 checks for text that comes from outside (files, paths): whether bytes are
// well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF), and a
// copy with every ill-formed sequence replaced by U+FFFD for display.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace util {

bool valid_utf8(std::string_view s);

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view s);

}  // namespace util
