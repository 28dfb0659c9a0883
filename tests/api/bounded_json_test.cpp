#include "brimcast/api/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

#include "support/deep_json.h"

namespace {

using api::JsonError;
using api::json::Bounds;
using api::json::read_bounded;
using testsupport::mebibyte_of_brackets;
using testsupport::nested_arrays;

// `levels` objects inside one another: {"a":{"a":{}}} for 3.
std::string nested_objects(size_t levels) {
  std::string text;
  for (size_t i = 1; i < levels; ++i) {
    text += R"({"a":)";
  }
  return text + "{}" + std::string(levels - 1, '}');
}

struct DepthCase {
  const char* what;
  std::string text;
  bool accepted;
};

// Every reader of outside JSON takes 64 levels and no more, however the text goes
// on; the deepest texts would overflow the stack of a recursive reader or copy.
template <typename Json>
void expect_depth_limit() {
  const DepthCase cases[] = {
      {"a scalar", "7", true},
      {"64 arrays", nested_arrays(64), true},
      {"64 objects", nested_objects(64), true},
      {"65 arrays", nested_arrays(65), false},
      {"65 objects", nested_objects(65), false},
      {"65 levels in a record", R"({"id":"x","extra":)" + nested_arrays(64) + "}", false},
      {"100,000 levels", nested_arrays(100'000), false},
      {"1 MiB of [", mebibyte_of_brackets(), false},
  };
  for (const auto& c : cases) {
    auto read = read_bounded<Json>(c.text);
    if (c.accepted) {
      ASSERT_TRUE(read) << c.what << ": " << read.error().message;
      EXPECT_EQ(read->dump(), Json::parse(c.text).dump()) << c.what;
    } else {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error().category, JsonError::Category::kTooDeep) << c.what;
      EXPECT_EQ(read.error().message, "nested deeper than 64 levels") << c.what;
    }
  }
}

TEST(BoundedJson, TakesSixtyFourLevelsAndRefusesDeeper) {
  expect_depth_limit<nlohmann::json>();
  expect_depth_limit<nlohmann::ordered_json>();
}

TEST(BoundedJson, ReadsLikeTheLibrary) {
  auto ordered = read_bounded<nlohmann::ordered_json>(R"({"z":1,"a":[true,null,"ü",-2,1.5]})");
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->dump(), R"({"z":1,"a":[true,null,"ü",-2,1.5]})");
  // The last of two equal keys wins, as in the library's own reader.
  EXPECT_EQ(read_bounded<nlohmann::json>(R"({"a":1,"a":2})")->at("a"), 2);

  for (const std::string text : {"{not json", "[1,]", "1 2", "", "\"\xff\""}) {
    auto read = read_bounded<nlohmann::json>(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().category, JsonError::Category::kSyntax) << text;
    // The library's message, as a caller of nlohmann::json::parse would see it.
    EXPECT_EQ(read.error().message.rfind("[json.exception.parse_error.101] parse error at", 0), 0u)
        << read.error().message;
  }
}

// An invocation's argument nested too deep is left out on its own: the rest of the
// message is read, so the command can refuse that argument by name.
TEST(BoundedJson, InvocationsLeaveOutAnArgumentNestedTooDeep) {
  auto args_of = [](const std::string& a) {
    return R"({"cmd":"c","args":{"before":1,"a":)" + a + R"(,"after":[2]},"label":"main"})";
  };
  struct Case {
    const char* what;
    std::string text;
    bool left_out;
  };
  const Case cases[] = {
      {"64 levels in all", args_of(nested_arrays(62)), false},
      {"65 levels in all", args_of(nested_arrays(63)), true},
      {"an object 65 levels", args_of(nested_objects(63)), true},
      {"100,000 levels", args_of(nested_arrays(100'000)), true},
      {"deep inside a shallow start", args_of("[1,{\"x\":" + nested_arrays(70) + "},3]"), true},
  };
  for (const auto& c : cases) {
    auto read = read_bounded<nlohmann::json>(c.text, api::json::kInvocationBounds);
    ASSERT_TRUE(read) << c.what << ": " << read.error().message;
    const auto& args = read->at("args");
    EXPECT_EQ(args.at("a").is_discarded(), c.left_out) << c.what;
    EXPECT_EQ(args.at("before"), 1) << c.what;
    EXPECT_EQ(args.at("after"), nlohmann::json::array({2})) << c.what;
    EXPECT_EQ(read->at("cmd"), "c") << c.what;
    EXPECT_EQ(read->at("label"), "main") << c.what;
  }

  // Too deep anywhere but in a member of an object on the second level refuses it.
  const std::string refused[] = {
      nested_arrays(65),
      mebibyte_of_brackets(),
      R"({"cmd":"c","label":)" + nested_arrays(64) + "}",
      R"({"cmd":"c","args":)" + nested_arrays(64) + "}",
  };
  for (const auto& text : refused) {
    auto read = read_bounded<nlohmann::json>(text, api::json::kInvocationBounds);
    ASSERT_FALSE(read) << text.substr(0, 40);
    EXPECT_EQ(read.error().category, JsonError::Category::kTooDeep) << text.substr(0, 40);
  }
  // A left-out argument that never ends is still a text that never ends.
  auto endless =
      read_bounded<nlohmann::json>(R"({"args":{"a":)" + mebibyte_of_brackets(), Bounds{64, 2});
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().category, JsonError::Category::kSyntax);
}

TEST(BoundedJson, NestedDeeperThanCountsArraysAndObjects) {
  using nlohmann::json;
  struct Case {
    json value;
    size_t levels;
  };
  const Case cases[] = {
      {json(3), 0},
      {json::array(), 1},
      {json::object(), 1},
      {json::parse(R"({"x":[1,{"y":[]}],"z":2})"), 4},
      {json::parse(nested_arrays(64)), 64},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(api::json::nested_deeper_than(c.value, c.levels)) << c.value.dump();
    if (c.levels > 0) {
      EXPECT_TRUE(api::json::nested_deeper_than(c.value, c.levels - 1)) << c.value.dump();
    }
  }
}

}  // namespace
