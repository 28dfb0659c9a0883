#include "shell/semver.h"

#include <gtest/gtest.h>

namespace {

int order(const char* a, const char* b) {
  auto x = shell::parse_semver(a);
  auto y = shell::parse_semver(b);
  EXPECT_TRUE(x.has_value()) << a;
  EXPECT_TRUE(y.has_value()) << b;
  return shell::compare_semver(*x, *y);
}

TEST(SemVer, PrecedenceFollowsTheSemanticVersioningRules) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"0.1.1", "0.1.1", 0},
      {"0.1.2", "0.1.1", 1},
      {"0.1.10", "0.1.9", 1},  // numbers, not text
      {"0.2.0", "0.1.99", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.1.0", "0.1.1", -1},
      {"1.0.0", "1.0.0-rc.1", 1},  // a release ranks above its pre-releases
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0+build.9", 0},  // build metadata takes no part
      {"v0.2.0", "0.2.0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(order(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+",
        "1.2.3-a..b", "-1.2.3", "1.2.3 ", "99999999999999999999.0.0"}) {
    auto v = shell::parse_semver(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error(), "\"" + std::string(text) + "\" is not a semantic version");
  }
  // An offered text is echoed bounded: cut, and without its line breaks.
  auto long_one = shell::parse_semver("1.2.3\n" + std::string(1000, '9'));
  ASSERT_FALSE(long_one.has_value());
  EXPECT_EQ(long_one.error(),
            "\"1.2.3 " + std::string(293, '9') + "\u2026\" is not a semantic version");
}

}  // namespace
