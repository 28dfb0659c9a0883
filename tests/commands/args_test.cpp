#include "commands/args.h"

#include <gtest/gtest.h>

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

}  // namespace
