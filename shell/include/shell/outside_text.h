// Text from outside the process (a server's answer to a failed request, an
// offered version, an address a feed names) as it may stand inside a message the
// user sees: at most kOutsideTextChars characters, a longer text cut at a
// character boundary and ended with "…"; control characters (C0, DEL, C1) become
// spaces, so nothing breaks lines or drives a terminal; ill-formed UTF-8 becomes
// U+FFFD. The message around it stays as written.
//
// escaped_for_log: outside text as it may stand in a log line, whole and
// readable back: a backslash doubles, \n \r \t stay as those escapes, other
// control characters become \xNN (C1 ones \u00NN), and an ill-formed byte
// \xNN, so a newline in it cannot forge a line nor an escape drive a terminal.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::size_t kOutsideTextChars = 300;

std::string bounded_outside_text(std::string_view text);

std::string escaped_for_log(std::string_view text);

}  // namespace shell
