#include "db/interrupt.h"

#include <gtest/gtest.h>

#include <atomic>

#include "db/app_db.h"
#include "support/app_env.h"
#include "support/sql_probe.h"

namespace {

// Far more steps than the handler's interval: runs until interrupted.
constexpr const char* kLong =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) "
    "SELECT COUNT(*) FROM n";

TEST(InterruptWhen, StopsAStatementOnceAskedAndOnlyWhileItLives) {
  testsupport::TempDir dir;
  auto opened = db::AppDb::open(dir.path());
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto conn = (*opened)->lock();
  std::atomic<int> asked{0};
  {
    db::InterruptWhen guard(conn.conn(), [&asked] { return ++asked >= 3; });
    auto stmt = conn->prepare(kLong);
    ASSERT_TRUE(stmt);
    auto row = stmt->next();
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().primary_code, 9) << row.error().to_string();  // SQLITE_INTERRUPT
    EXPECT_EQ(asked.load(), 3);
  }
  // Gone with its guard: the connection runs statements to their end again.
  EXPECT_EQ(testsupport::query_one(conn.conn(),
                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                   "WHERE i < 100000) SELECT COUNT(*) FROM n"),
            "100000");
  EXPECT_EQ(asked.load(), 3);
}

}  // namespace
