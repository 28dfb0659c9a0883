#include "brimcast/api/feature_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brimcast/api/sync_batch_request.h"
#include "support/deep_json.h"

namespace {

using api::FeatureRow;

FeatureRow inactive_row() {
  FeatureRow r;
  r.device_id = "3f2b9c1e-0d4a-4b7e-9a51-2c8d6e0f1a23";
  r.id = "9a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d";
  r.minute_start_utc = 1'700'000'040;
  r.hour_of_day = 22;
  r.day_of_week = 1;
  r.utc_offset_minutes = -210;
  r.active = 0;
  return r;
}

FeatureRow active_row() {
  FeatureRow r = inactive_row();
  r.active = 1;
  r.backspace_rate = 0.1;
  r.median_iki = 153000.5;
  r.cv_iki = 0.4200000000000001;
  r.log_jerk = 1.0;
  r.dc_per_click = 1e-7;
  r.idle_ratio = 1.5e300;
  return r;
}

TEST(FeatureRowWriteTest, InactiveRowHasExactlySevenKeysDeviceIdFirst) {
  EXPECT_EQ(*api::write_feature_row(inactive_row()),
            R"({"device_id":"3f2b9c1e-0d4a-4b7e-9a51-2c8d6e0f1a23",)"
            R"("id":"9a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d","minute_start_utc":1700000040,)"
            R"("hour_of_day":22,"day_of_week":1,"utc_offset_minutes":-210,"active":0})");
}

TEST(FeatureRowWriteTest, ActiveRowWritesShortestRoundTripNumbers) {
  EXPECT_EQ(*api::write_feature_row(active_row()),
            R"({"device_id":"3f2b9c1e-0d4a-4b7e-9a51-2c8d6e0f1a23",)"
            R"("id":"9a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d","minute_start_utc":1700000040,)"
            R"("hour_of_day":22,"day_of_week":1,"utc_offset_minutes":-210,"active":1,)"
            R"("backspace_rate":0.1,"median_iki":153000.5,"cv_iki":0.4200000000000001,)"
            R"("log_jerk":1,"dc_per_click":1e-07,"idle_ratio":1.5e+300})");
}

TEST(FeatureRowWriteTest, AbsentDeviceIdNonFiniteValuesAndEscapes) {
  FeatureRow r = inactive_row();
  r.device_id.reset();
  r.id = "a\"b\\c\n\x01é";
  r.median_iki = std::numeric_limits<double>::quiet_NaN();
  r.log_jerk = -std::numeric_limits<double>::infinity();
  auto text = api::write_feature_row(r);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\"id\":\"a\\\"b\\\\c\\n\\u0001é\",\"minute_start_utc\":1700000040,"
            "\"hour_of_day\":22,\"day_of_week\":1,\"utc_offset_minutes\":-210,\"active\":0,"
            "\"median_iki\":null,\"log_jerk\":null}");
  auto back = api::read_feature_row(*text);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(back->id, r.id);
  EXPECT_FALSE(back->median_iki.has_value());
  EXPECT_FALSE(back->log_jerk.has_value());
  EXPECT_FALSE(back->device_id.has_value());
}

TEST(FeatureRowWriteTest, InvalidUtf8IsAWriteError) {
  FeatureRow r = inactive_row();
  r.device_id = std::string("\xff\xfe");
  auto text = api::write_feature_row(r);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().category, api::JsonError::Category::kWrite);
  EXPECT_FALSE(text.error().to_string().empty());
}

TEST(FeatureRowReadTest, RoundTripsAndAcceptsOtherForms) {
  for (const FeatureRow& r : {inactive_row(), active_row()}) {
    auto back = api::read_feature_row(*api::write_feature_row(r));
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, r);
  }
  // Any key order, white space, unknown keys (with nested values) skipped, integers as doubles.
  auto obj = api::read_feature_row(R"( { "active" : 1, "extra": {"a": [1, {"b": null}]},
      "idle_ratio": 0, "backspace_rate": 1, "utc_offset_minutes": 345, "day_of_week": 6,
      "hour_of_day": 23, "minute_start_utc": -60, "id": "x", "device_id": null } )");
  ASSERT_TRUE(obj.has_value()) << obj.error().to_string();
  EXPECT_EQ(obj->minute_start_utc, -60);
  EXPECT_EQ(obj->utc_offset_minutes, 345);
  EXPECT_EQ(obj->backspace_rate, std::optional<double>(1.0));
  EXPECT_EQ(obj->idle_ratio, std::optional<double>(0.0));
  EXPECT_FALSE(obj->device_id.has_value());
  EXPECT_FALSE(obj->median_iki.has_value());

  auto arr = api::read_feature_row(R"(["d","x",120,1,2,3,1,0.5,null,null,null,null,0.25])");
  ASSERT_TRUE(arr.has_value()) << arr.error().to_string();
  EXPECT_EQ(arr->device_id, std::optional<std::string>("d"));
  EXPECT_EQ(arr->minute_start_utc, 120);
  EXPECT_EQ(arr->backspace_rate, std::optional<double>(0.5));
  EXPECT_EQ(arr->idle_ratio, std::optional<double>(0.25));
}

TEST(FeatureRowReadTest, ErrorsNameTheProblemAndWhereItIs) {
  const std::string base =
      R"("id":"x","minute_start_utc":60,"hour_of_day":1,"day_of_week":2,"utc_offset_minutes":0)";
  struct Case {
    std::string text;
    std::string message;
    api::JsonError::Category category;
  };
  const Case cases[] = {
      {"{" + base + "}", "missing field `active` at line 1 column 87",
       api::JsonError::Category::kData},
      {"{}", "missing field `id` at line 1 column 2", api::JsonError::Category::kData},
      {"{" + base + ",\"active\":1,\n\"id\":\"y\"}", "duplicate field `id` at line 2 column 4",
       api::JsonError::Category::kData},
      {R"({"hour_of_day":9.5})",
       "invalid type: floating point `9.5`, expected i32 at line 1 column 18",
       api::JsonError::Category::kData},
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7",
       api::JsonError::Category::kData},
      {R"({"backspace_rate":"0.1"})",
       "invalid type: string \"0.1\", expected f64 at line 1 column 23",
       api::JsonError::Category::kData},
      {R"({"active":true})", "invalid type: boolean `true`, expected i32 at line 1 column 14",
       api::JsonError::Category::kData},
      {R"({"hour_of_day":4294967296})",
       "invalid value: integer `4294967296`, expected i32 at line 1 column 25",
       api::JsonError::Category::kData},
      {R"({"minute_start_utc":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39",
       api::JsonError::Category::kData},
      {R"(["d","x",120,1,2,3,1,null,null,null,null,null])",
       "invalid length 12, expected struct FeatureRow with 13 elements at line 1 column 46",
       api::JsonError::Category::kData},
      {R"(["d","x",120,1,2,3,1,null,null,null,null,null,null,null])",
       "invalid length 14, expected struct FeatureRow with 13 elements at line 1 column 56",
       api::JsonError::Category::kData},
      {"42", "invalid type: integer `42`, expected struct FeatureRow at line 1 column 2",
       api::JsonError::Category::kData},
      {"null", "invalid type: null, expected struct FeatureRow at line 1 column 4",
       api::JsonError::Category::kData},
  };
  for (const Case& c : cases) {
    auto r = api::read_feature_row(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().to_string(), c.message) << c.text;
    EXPECT_EQ(r.error().category, c.category) << c.text;
  }
}

TEST(FeatureRowReadTest, BrokenTextIsASyntaxOrEndOfInputError) {
  struct Case {
    std::string text;
    api::JsonError::Category category;
    std::string suffix;
  };
  const Case cases[] = {
      {"", api::JsonError::Category::kEof, " at line 1 column 0"},
      {"{\"id\":", api::JsonError::Category::kEof, " at line 1 column 6"},
      {"{\"id\":\"x\"} x", api::JsonError::Category::kSyntax, " at line 1 column 12"},
      {"{\n  nope}", api::JsonError::Category::kSyntax, " at line 2 column 4"},
      {"{\"cv_iki\":1e400}", api::JsonError::Category::kSyntax, " at line 1 column 15"},
  };
  for (const Case& c : cases) {
    auto r = api::read_feature_row(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().category, c.category) << c.text << ": " << r.error().to_string();
    const std::string& m = r.error().to_string();
    EXPECT_NE(m.find(" at line "), std::string::npos) << m;
    if (!c.suffix.empty()) {
      EXPECT_TRUE(m.size() >= c.suffix.size() &&
                  m.compare(m.size() - c.suffix.size(), c.suffix.size(), c.suffix) == 0)
          << c.text << ": " << m;
    }
    EXPECT_EQ(m.find("json.exception"), std::string::npos) << m;
  }
}

// A stored payload is outside JSON too: 64 levels are read, one more is refused
// where the parser meets it, however long the text goes on.
TEST(FeatureRowReadTest, NestingPastSixtyFourLevelsIsRefused) {
  const std::string row = R"({"id":"x","minute_start_utc":60,"hour_of_day":1,"day_of_week":2,)"
                          R"("utc_offset_minutes":0,"active":0,"extra":)";
  struct Case {
    std::string text;
    std::string message;  // empty: read
  };
  const Case cases[] = {
      {row + testsupport::nested_arrays(63) + "}", ""},
      {row + testsupport::nested_arrays(64) + "}",
       "nested deeper than 64 levels at line 1 column 170"},
      {row + testsupport::nested_arrays(100'000) + "}",
       "nested deeper than 64 levels at line 1 column 170"},
      {std::string(200, '['), "nested deeper than 64 levels at line 1 column 65"},
      {testsupport::mebibyte_of_brackets(), "nested deeper than 64 levels at line 1 column 65"},
  };
  for (const Case& c : cases) {
    auto r = api::read_feature_row(c.text);
    if (c.message.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().to_string();
      EXPECT_EQ(r->id, "x");
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.text.substr(0, 120);
    EXPECT_EQ(r.error().category, api::JsonError::Category::kTooDeep);
    EXPECT_EQ(r.error().to_string(), c.message);
  }
}

TEST(SyncBatchRequestTest, WritesRowsInOrder) {
  EXPECT_EQ(*api::write_sync_batch_request({}), R"({"features":[]})");
  FeatureRow a = inactive_row();
  a.device_id.reset();
  a.id = "a";
  FeatureRow b = a;
  b.id = "b";
  b.active = 1;
  b.cv_iki = 0.5;
  EXPECT_EQ(*api::write_sync_batch_request({{a, b}}),
            R"({"features":[{"id":"a","minute_start_utc":1700000040,"hour_of_day":22,)"
            R"("day_of_week":1,"utc_offset_minutes":-210,"active":0},)"
            R"({"id":"b","minute_start_utc":1700000040,"hour_of_day":22,"day_of_week":1,)"
            R"("utc_offset_minutes":-210,"active":1,"cv_iki":0.5}]})");
}

}  // namespace
