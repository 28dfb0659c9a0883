#include "shell/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string times(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += piece;
  }
  return out;
}

TEST(OutsideText, IsCutAtACharacterAndFreedOfControlCharacters) {
  const std::string ellipsis = "\u2026";
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text stays", "service busy", "service busy"},
      {"line breaks, tabs, NUL and DEL become spaces", std::string("a\r\nb\tc\0d\x7f", 9),
       "a  b c d "},
      {"C1 controls become spaces too", "next\xc2\x85line\xc2\x9b", "next line "},
      {"ill-formed bytes become U+FFFD", "bad \xff\xfe", "bad \uFFFD\uFFFD"},
      {"exactly the limit stays whole", std::string(300, 'x'), std::string(300, 'x')},
      {"one past the limit is cut", std::string(301, 'x'), std::string(299, 'x') + ellipsis},
      {"a 4 KiB body is cut", std::string(4096, 'x'), std::string(299, 'x') + ellipsis},
      {"two-byte characters count once", times("\u00e9", 400), times("\u00e9", 299) + ellipsis},
      {"four-byte characters are never split", times("\U0001F600", 1024),
       times("\U0001F600", 299) + ellipsis},
      {"a cut after control characters", times("\n", 500), std::string(299, ' ') + ellipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::bounded_outside_text(c.in), c.out);
  }
}

TEST(OutsideText, InALogLineIsWholeAndEscaped) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text stays", "/home/ana/Documents", "/home/ana/Documents"},
      {"a newline cannot start a forged line", "/tmp\n[error] forged", "/tmp\\n[error] forged"},
      {"CR, tab and NUL", std::string("a\rb\tc\0d", 7), "a\\rb\\tc\\x00d"},
      {"a terminal escape", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"DEL and C1 controls", "x\x7fy\xc2\x9bz", "x\\x7fy\\u009bz"},
      {"a backslash doubles, so an escape reads back", "C:\\n", "C:\\\\n"},
      {"ill-formed bytes each as a byte", "bad \xff\xc3", "bad \\xff\\xc3"},
      {"other characters stay", "caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600"},
      {"long text is kept whole", std::string(1000, 'x'), std::string(1000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::escaped_for_log(c.in), c.out);
  }
}

}  // namespace
