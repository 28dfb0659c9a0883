#include "util/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, LossyCopyReplacesEachBadSequenceOnce) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain /home/u/Downloads", "plain /home/u/Downloads"},
      {"T\xc3\xa9l\xc3\xa9", "T\xc3\xa9l\xc3\xa9"},              // already UTF-8
      {"T\xe9l\xe9", "T\xef\xbf\xbdl\xef\xbf\xbd"},              // Latin-1 bytes
      {"a\xe2\x82", "a\xef\xbf\xbd"},                            // cut short at the end
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong slash
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                  // outside the BMP
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(util::valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

}  // namespace
