#include "commands/dashboard/scored_buckets.h"

#include <gtest/gtest.h>

#include "support/minute_rows.h"

namespace commands::dashboard {
namespace {

class ScoredBucketsTest : public testsupport::ScoringStoreTest {};

TEST_F(ScoredBucketsTest, InclusiveWindowOldestFirstOnlyScoredActiveMinutes) {
  const int64_t t = 1'700'000'040;
  testsupport::insert_feature_row(conn(), {t + 120, 23, 1, {0.1, 150'000.0, 0.4}, 120});
  testsupport::insert_feature_row(conn(), {t, 22, 1, {std::nullopt, 200'000.0}, -300});
  testsupport::insert_feature_row(conn(), {t + 60, 22, 0, {}, 0});      // inactive
  testsupport::insert_feature_row(conn(), {t + 180, 23, 1, {0.5}, 0});  // not scored
  testsupport::insert_feature_row(conn(), {t + 240, 23, 1, {0.5}, 0});  // outside
  testsupport::insert_composite_row(conn(), {t + 120, 0, 0, 0.75, 0, 90.75});
  testsupport::insert_composite_row(conn(), {t, 0, 0, 0.25, 0, 24.7499});
  testsupport::insert_composite_row(conn(), {t + 60, 0, 0, 1, 0, 50});
  testsupport::insert_composite_row(conn(), {t + 240, 0, 0, 1, 0, 50});

  auto got = query_scored_buckets(conn(), t, t + 180);
  ASSERT_TRUE(got.has_value()) << got.error().to_string();
  EXPECT_EQ(*got, (std::vector<ScoredBucket>{
                      {t, -300, 22, std::nullopt, 200'000.0, std::nullopt, 24.7499, 2.5, 0.25},
                      {t + 120, 120, 23, 0.1, 150'000.0, 0.4, 90.75, 0.0, 0.75},
                  }));

  auto one = query_scored_buckets(conn(), t + 120, t + 120);
  ASSERT_TRUE(one.has_value());
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].minute_start_utc, t + 120);
  EXPECT_TRUE(query_scored_buckets(conn(), t + 1, t + 119)->empty());
}

TEST_F(ScoredBucketsTest, EndBeforeStartAsksNothing) {
  // With the table gone any query would fail; a reversed window does not query.
  testsupport::exec_sql(conn(), "DROP TABLE composite");
  auto reversed = query_scored_buckets(conn(), 2000, 1000);
  ASSERT_TRUE(reversed.has_value());
  EXPECT_TRUE(reversed->empty());
  EXPECT_FALSE(query_scored_buckets(conn(), 1000, 2000).has_value());
}

TEST_F(ScoredBucketsTest, AnUnreadableRowFailsTheWholeQuery) {
  const int64_t t = 1'700'000'040;
  testsupport::insert_feature_row(conn(), {t, 9, 1, {0.1}, 0});
  testsupport::insert_feature_row(conn(), {t + 60, 9, 1, {0.1}, 0});
  testsupport::insert_composite_row(conn(), {t, 0, 0, 1, 0, 50});
  testsupport::exec_sql(conn(), "INSERT INTO composite VALUES (" + std::to_string(t + 60) +
                                    ", 0, 0, 1, 0, 'plenty')");
  auto got = query_scored_buckets(conn(), t, t + 60);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, db::DbErrorKind::kColumnType);
}

}  // namespace
}  // namespace commands::dashboard
