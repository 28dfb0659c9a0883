#include "commands/dashboard/feature_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/minute_rows.h"

namespace commands::dashboard {
namespace {

constexpr int64_t kFirst = 1'700'000'040;

class FeatureLog : public testsupport::ScoringStoreTest {
 protected:
  void minute(int64_t at, int64_t active, std::array<std::optional<double>, 6> values) {
    testsupport::MinuteSpec m;
    m.minute = at;
    m.active = active;
    m.values = values;
    testsupport::insert_feature_row(conn(), m);
  }
  std::vector<FeatureLogRow> log(std::optional<uint32_t> limit) {
    release();
    auto rows = get_feature_log(*db, limit);
    EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error());
    return rows ? *rows : std::vector<FeatureLogRow>{};
  }
};

TEST_F(FeatureLog, LimitsAndOrder) {
  for (int i = 0; i < 600; ++i) {
    minute(kFirst + 60 * i, i % 2, {});
  }
  struct Case {
    std::optional<uint32_t> limit;
    std::size_t rows;
  };
  const Case cases[] = {{std::nullopt, 40}, {0, 0},      {3, 3},
                        {500, 500},         {5000, 500}, {4'294'967'295u, 500}};
  for (const auto& c : cases) {
    const auto rows = log(c.limit);
    ASSERT_EQ(rows.size(), c.rows) << c.limit.value_or(0);
    // Newest first.
    for (std::size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(rows[k].minute_start_utc, kFirst + 60 * (599 - static_cast<int64_t>(k)));
    }
  }
}

TEST_F(FeatureLog, PresentationValues) {
  using R = FeatureLogRow;
  constexpr auto none = std::nullopt;
  struct Case {
    const char* name;
    int64_t active;
    // backspace_rate, median_iki, cv_iki, log_jerk, dc_per_click, idle_ratio
    std::array<std::optional<double>, 6> values;
    R want;
  };
  const Case cases[] = {
      {"typical", 1, {0.0345, 150'000, 0.25, 1.0, 0.15, 0.1}, R{0, true, 0.3, 0.2, 400, 3.5}},
      {"fast typing clamps",
       1,
       {0.0, 100'000, 0.0, none, none, 0.1},
       R{0, true, 0.0, none, 420, 0.0}},
      {"slow typing clamps",
       1,
       {none, 1'000'000, none, none, 0.04, 0.1},
       R{0, true, none, 0.0, 100, none}},
      {"zero interval", 1, {none, 0.0, none, none, none, 0.1}, R{0, true, none, none, 0, none}},
      {"negative interval",
       1,
       {none, -3.0, none, none, none, 0.1},
       R{0, true, none, none, 0, none}},
      {"inactive all null", 0, {}, R{0, false, none, none, none, none}},
      // An inactive minute never shows a speed; its other values still show.
      {"inactive with values",
       0,
       {0.01, 150'000, 0.5, 1.0, 0.3, 0.9},
       R{0, false, 0.5, 0.3, none, 1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::exec_sql(conn(), "DELETE FROM features");
    minute(kFirst, c.active, c.values);
    const auto rows = log(std::nullopt);
    ASSERT_EQ(rows.size(), 1u);
    R want = c.want;
    want.minute_start_utc = kFirst;
    EXPECT_EQ(rows[0], want);
  }
}

TEST_F(FeatureLog, ReplyKeepsTheRecordsKeyOrder) {
  minute(kFirst, 1, {0.0345, 150'000, 0.25, 1.0, 0.15, 0.1});
  minute(kFirst + 60, 0, {});
  EXPECT_EQ(to_json(log(std::nullopt)).dump(),
            R"([{"minuteStartUtc":1700000100,"active":false,"typingRhythm":null,)"
            R"("clickPrecision":null,"typingSpeed":null,"correctionRate":null},)"
            R"({"minuteStartUtc":1700000040,"active":true,"typingRhythm":0.3,)"
            R"("clickPrecision":0.2,"typingSpeed":400.0,"correctionRate":3.5}])");
}

TEST_F(FeatureLog, AnEmptyTableIsAnEmptyListAndAFailureItsText) {
  EXPECT_TRUE(log(std::nullopt).empty());
  testsupport::exec_sql(conn(), "ALTER TABLE features RENAME TO features_gone");
  release();
  auto rows = get_feature_log(*db, std::nullopt);
  ASSERT_FALSE(rows.has_value());
  EXPECT_NE(rows.error().find("no such table: features"), std::string::npos) << rows.error();
}

}  // namespace
}  // namespace commands::dashboard
