#include "repos/composite.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/minute_rows.h"
#include "support/scratch_dir.h"

namespace repos::composite {
namespace {

TEST(CompositeRepo, InsertLatestBeforeAndExists) {
  testsupport::ScratchDir dir;
  testsupport::FakeClock clock;
  auto db = db::AppDb::open(dir.path(), clock);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  auto locked = (*db)->lock();
  db::Connection& conn = locked.conn();

  EXPECT_FALSE(*minute_exists(conn, 600));
  EXPECT_FALSE(latest_before(conn, 600)->has_value());

  const CompositeRow a{600, 0.5, -0.25, 0.5, 43.8, 47.1};
  const CompositeRow b{1200, -1.0, 1.0, 1.0, 26.9, 40.0};
  ASSERT_TRUE(insert_minute(conn, b));
  ASSERT_TRUE(insert_minute(conn, a));
  EXPECT_TRUE(*minute_exists(conn, 600));
  EXPECT_FALSE(*minute_exists(conn, 660));

  EXPECT_EQ(latest_before(conn, 1200)->value(), a);
  EXPECT_EQ(latest_before(conn, 1201)->value(), b);
  EXPECT_EQ(latest_before(conn, 99'999)->value(), b);
  EXPECT_FALSE(latest_before(conn, 600)->has_value());

  // A second row for a minute fails on the primary key and changes nothing.
  auto dup = insert_minute(conn, CompositeRow{600, 9, 9, 9, 9, 9});
  ASSERT_FALSE(dup.has_value());
  EXPECT_NE(dup.error().to_string().find("composite.minute_start_utc"), std::string::npos)
      << dup.error().to_string();
  EXPECT_EQ(latest_before(conn, 601)->value(), a);
}

}  // namespace
}  // namespace repos::composite
