#include "commands/args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/deep_json.h"

namespace {

using commands::Args;
using json = nlohmann::ordered_json;

TEST(ArgsErrorTexts, HaveTheirExactForm) {
  EXPECT_EQ(commands::command_not_found_text("nope"), "Command nope not found");
  EXPECT_EQ(commands::missing_key_text("get_dashboard_period_summary", "startUtc"),
            "command get_dashboard_period_summary missing required key startUtc");
  EXPECT_EQ(commands::invalid_args_text("c", "k", "d"), "invalid args `k` for command `c`: d");
}

TEST(Args, MissingRequiredKeyNamesCommandAndKey) {
  const json a = json::object();
  Args args("get_dashboard_period_summary", a);
  auto r = args.i64("startUtc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `startUtc` for command `get_dashboard_period_summary`: command "
            "get_dashboard_period_summary missing required key startUtc");
}

struct TypeCase {
  const char* what;
  json value;
  std::string detail;  // empty: accepted
};

TEST(Args, BooleanAcceptsOnlyTrueAndFalse) {
  const TypeCase cases[] = {
      {"true", true, ""},
      {"false", false, ""},
      {"string", "true", "invalid type: string \"true\", expected a boolean"},
      {"number", 1, "invalid type: integer `1`, expected a boolean"},
      {"null", nullptr, "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    const json a = {{"paused", c.value}};
    auto r = Args("set_tracking_paused", a).boolean("paused");
    if (c.detail.empty()) {
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(*r, c.value.get<bool>());
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), "invalid args `paused` for command `set_tracking_paused`: " + c.detail)
          << c.what;
    }
  }
}

TEST(Args, UnsignedIntegerIsWholeAnd32Bit) {
  const TypeCase cases[] = {
      {"zero", 0, ""},
      {"max", 4294967295u, ""},
      {"negative", -1, "invalid value: integer `-1`, expected u32"},
      {"too large", 4294967296u, "invalid value: integer `4294967296`, expected u32"},
      {"fraction", 1.5, "invalid type: floating point `1.5`, expected u32"},
      {"string", "6", "invalid type: string \"6\", expected u32"},
      {"null", nullptr, "invalid type: null, expected u32"},
  };
  for (const auto& c : cases) {
    const json a = {{"count", c.value}};
    auto r = Args("seed_feature_minutes", a).u32("count");
    if (c.detail.empty()) {
      ASSERT_TRUE(r) << c.what;
      EXPECT_EQ(*r, c.value.get<uint32_t>());
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), "invalid args `count` for command `seed_feature_minutes`: " + c.detail)
          << c.what;
    }
  }
}

TEST(Args, SignedIntegerIs64Bit) {
  const json ok = {{"startUtc", -5}, {"endUtc", 1700000000}};
  EXPECT_EQ(*Args("s", ok).i64("startUtc"), -5);
  EXPECT_EQ(*Args("s", ok).i64("endUtc"), 1700000000);
  const json big = {{"startUtc", 18446744073709551615u}};
  auto r = Args("s", big).i64("startUtc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `startUtc` for command `s`: invalid value: integer "
            "`18446744073709551615`, expected i64");
}

TEST(Args, TextIsPassedOnUnaltered) {
  const json a = {{"url", "  x\n"}, {"n", nullptr}, {"b", true}};
  EXPECT_EQ(*Args("c", a).text("url"), "  x\n");
  EXPECT_EQ(Args("c", a).text("n").error(),
            "invalid args `n` for command `c`: invalid type: null, expected a string");
  EXPECT_EQ(Args("c", a).text("b").error(),
            "invalid args `b` for command `c`: invalid type: boolean `true`, expected a string");
}

TEST(Args, OptionalValuesTreatNullAndAbsentAlike) {
  const json a = {{"route", nullptr}, {"limit", nullptr}, {"bad", 3}, {"neg", -1}};
  EXPECT_FALSE(Args("c", a).optional_text("route")->has_value());
  EXPECT_FALSE(Args("c", a).optional_text("absent")->has_value());
  EXPECT_FALSE(Args("c", a).optional_u32("limit")->has_value());
  EXPECT_FALSE(Args("c", a).optional_u32("absent")->has_value());
  EXPECT_EQ(Args("c", a).optional_text("bad").error(),
            "invalid args `bad` for command `c`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(Args("c", a).optional_u32("neg").error(),
            "invalid args `neg` for command `c`: invalid value: integer `-1`, expected u32");
  const json given = {{"route", "settings"}, {"limit", 7}};
  EXPECT_EQ(**Args("c", given).optional_text("route"), "settings");
  EXPECT_EQ(**Args("c", given).optional_u32("limit"), 7u);
}

TEST(Args, NonObjectArgumentsHaveNoKeys) {
  for (const json& a : {json(nullptr), json::array({1}), json("x")}) {
    auto r = Args("c", a).text("k");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "invalid args `k` for command `c`: command c missing required key k");
  }
}

// Every numeric decoder checks the range before it converts: a number its type
// cannot hold is refused with the invalid-arguments text, never cast.
TEST(Args, NumbersOutsideTheirTypeAreRefused) {
  struct Case {
    const char* text;  // the JSON the page sent, or "nan" / "inf" built here
    std::string u32_detail;
    std::string i64_detail;
  };
  const Case cases[] = {
      {"1e300", "invalid type: floating point `1e+300`, expected u32",
       "invalid type: floating point `1e+300`, expected i64"},
      {"-1e300", "invalid type: floating point `-1e+300`, expected u32",
       "invalid type: floating point `-1e+300`, expected i64"},
      {"1e19", "invalid type: floating point `1e+19`, expected u32",
       "invalid type: floating point `1e+19`, expected i64"},
      {"10000000000000000000", "invalid value: integer `10000000000000000000`, expected u32",
       "invalid value: integer `10000000000000000000`, expected i64"},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e+19`, expected u32",
       "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
      {"-9223372036854775809",
       "invalid type: floating point `-9.223372036854776e+18`, expected u32",
       "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32", ""},
      {"9223372036854775807", "invalid value: integer `9223372036854775807`, expected u32", ""},
      {"4294967296", "invalid value: integer `4294967296`, expected u32", ""},
      {"-1", "invalid value: integer `-1`, expected u32", ""},
      {"-0.0", "invalid type: floating point `-0.0`, expected u32",
       "invalid type: floating point `-0.0`, expected i64"},
      {"nan", "invalid type: floating point `nan`, expected u32",
       "invalid type: floating point `nan`, expected i64"},
      {"inf", "invalid type: floating point `inf`, expected u32",
       "invalid type: floating point `inf`, expected i64"},
  };
  const std::string prefix = "invalid args `n` for command `c`: ";
  for (const auto& c : cases) {
    const std::string text = c.text;
    const json n = text == "nan"   ? json(std::nan(""))
                   : text == "inf" ? json(INFINITY)
                                   : json::parse(text);
    const json a = {{"n", n}};
    auto u = Args("c", a).u32("n");
    ASSERT_FALSE(u) << text;
    EXPECT_EQ(u.error(), prefix + c.u32_detail) << text;
    auto ou = Args("c", a).optional_u32("n");
    ASSERT_FALSE(ou) << text;
    EXPECT_EQ(ou.error(), prefix + c.u32_detail) << text;
    auto i = Args("c", a).i64("n");
    if (c.i64_detail.empty()) {
      ASSERT_TRUE(i) << text;
      EXPECT_EQ(std::to_string(*i), text);
    } else {
      ASSERT_FALSE(i) << text;
      EXPECT_EQ(i.error(), prefix + c.i64_detail) << text;
    }
  }
}

// An argument the shell left out for its depth (a discarded value) is refused by
// name by every decoder, the optional ones too.
TEST(Args, ArgumentsNestedTooDeepAreRefusedByName) {
  const json a = {{"k", json(json::value_t::discarded)}};
  const std::string expected = "invalid args `k` for command `c`: nested deeper than 64 levels";
  const Args args("c", a);
  EXPECT_EQ(args.text("k").error(), expected);
  EXPECT_EQ(args.boolean("k").error(), expected);
  EXPECT_EQ(args.u32("k").error(), expected);
  EXPECT_EQ(args.i64("k").error(), expected);
  EXPECT_EQ(args.optional_text("k").error(), expected);
  EXPECT_EQ(args.optional_u32("k").error(), expected);
}

// The page's arguments are copied for the commands only where they nest 64 levels
// or fewer (the arguments object counting as one); a deeper one is never copied,
// which would recurse once per level.
TEST(Args, ArgumentsFromThePageCopyOnlyWhatIsShallowEnough) {
  struct Case {
    const char* what;
    size_t levels;  // of the argument's own value
    bool copied;
  };
  const Case cases[] = {
      {"63 levels", 63, true},
      {"64 levels", 64, false},
      {"100,000 levels", 100'000, false},
  };
  for (const auto& c : cases) {
    nlohmann::json given = nlohmann::json::object();
    given["deep"] = nlohmann::json::parse(testsupport::nested_arrays(c.levels));
    given["n"] = 7;
    const json args = commands::arguments_from(given);
    EXPECT_EQ(args.at("n"), 7) << c.what;
    EXPECT_EQ(args.at("deep").is_discarded(), !c.copied) << c.what;
    if (c.copied) {
      EXPECT_EQ(args.at("deep").dump(), testsupport::nested_arrays(c.levels)) << c.what;
    }
  }
  EXPECT_EQ(commands::arguments_from(nlohmann::json::array({1})), json::object());
}

}  // namespace
