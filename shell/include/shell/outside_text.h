// Text from outside the process (a server's answer to a failed request, an
// offered version, an address a feed names) as it may stand inside a message the
// user sees: at most kOutsideTextChars characters, a longer text cut at a
// character boundary and ended with "…"; control characters (C0, DEL, C1) become
// spaces, so nothing breaks lines or drives a terminal; ill-formed UTF-8 becomes
// U+FFFD. The message around it stays as written.
//
// Pure function; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::size_t kOutsideTextChars = 300;

std::string bounded_outside_text(std::string_view text);

}  // namespace shell
