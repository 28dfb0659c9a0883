#include "repos/features.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <limits>
#include <thread>

#include "brimcast/api/feature_row.h"
#include "repos/data.h"
#include "repos/settings.h"
#include "repos/sync.h"
#include "support/fake_clock.h"
#include "support/scratch_dir.h"
#include "support/sql_probe.h"

namespace {

using repos::features::insert_feature_minute;
using repos::features::minute_exists;
using Rows = std::vector<std::vector<std::string>>;

constexpr int64_t kMinute = 1'767'571'140;  // Sun 2026-01-04 23:59 UTC

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::AppDb::open(dir.path(), clock);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db = *opened;
  }
  Rows rows(const std::string& sql) {
    auto locked = db->lock();
    return testsupport::query_rows(locked.conn(), sql);
  }
  std::string one(const std::string& sql) {
    auto locked = db->lock();
    return testsupport::query_one(locked.conn(), sql);
  }
  void exec(const std::string& sql) {
    auto locked = db->lock();
    ASSERT_TRUE(locked->execute_batch(sql)) << sql;
  }
  db::DbResult<std::string> insert_inactive(int64_t minute, std::string_view device = "dev") {
    return insert_feature_minute(*db, device, minute, 0, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt);
  }

  testsupport::ScratchDir dir;
  testsupport::FakeClock clock{1'767'571'200, 0};
  std::shared_ptr<db::AppDb> db;
};

TEST_F(StoreTest, InactiveMinuteStoresNullsAndASevenKeyOutboxEntry) {
  EXPECT_FALSE(*minute_exists(*db, kMinute));
  auto id = insert_inactive(kMinute, "3f2b9c1e-0d4a-4b7e-9a51-2c8d6e0f1a23");
  ASSERT_TRUE(id.has_value()) << id.error().to_string();
  EXPECT_TRUE(*minute_exists(*db, kMinute));
  EXPECT_FALSE(*minute_exists(*db, kMinute + 60));

  EXPECT_EQ(id->size(), 36u);
  EXPECT_EQ((*id)[14], '4');
  EXPECT_EQ(rows("SELECT * FROM features"),
            (Rows{{*id, std::to_string(kMinute), "23", "6", "0", "0", "NULL", "NULL", "NULL",
                   "NULL", "NULL", "NULL"}}));
  auto outbox = rows(
      "SELECT id, entity_type, entity_id, payload_json, created_at_utc, "
      "attempt_count, last_error FROM sync_outbox");
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_NE(outbox[0][0], *id);
  EXPECT_EQ(outbox[0][0].size(), 36u);
  EXPECT_EQ(outbox[0][1], "feature");
  EXPECT_EQ(outbox[0][2], *id);
  EXPECT_EQ(outbox[0][3], R"({"device_id":"3f2b9c1e-0d4a-4b7e-9a51-2c8d6e0f1a23","id":")" + *id +
                              R"(","minute_start_utc":1767571140,"hour_of_day":23,)"
                              R"("day_of_week":6,"utc_offset_minutes":0,"active":0})");
  EXPECT_EQ(outbox[0][4], "1767571200");
  EXPECT_EQ(outbox[0][5], "0");
  EXPECT_EQ(outbox[0][6], "NULL");
}

TEST_F(StoreTest, ActiveMinuteRoundTripsThroughTheOutbox) {
  auto id =
      insert_feature_minute(*db, "", kMinute, 1, 0.05, 142000.0, 0.61, 3.25, std::nullopt, 0.2);
  ASSERT_TRUE(id.has_value()) << id.error().to_string();
  EXPECT_EQ(rows("SELECT active, backspace_rate, median_iki, cv_iki, log_jerk, dc_per_click, "
                 "idle_ratio FROM features"),
            (Rows{{"1", "0.05", "142000.0", "0.61", "3.25", "NULL", "0.2"}}));
  auto locked = db->lock();
  auto batch = repos::sync::read_outbox_batch(locked.conn(), 200);
  ASSERT_TRUE(batch.has_value());
  ASSERT_EQ(batch->size(), 1u);
  auto row = api::read_feature_row((*batch)[0].payload_json);
  ASSERT_TRUE(row.has_value()) << row.error().to_string();
  // The device id is always written, even when empty.
  EXPECT_EQ(row->device_id, std::optional<std::string>(""));
  EXPECT_EQ(row->id, *id);
  EXPECT_EQ(row->median_iki, std::optional<double>(142000.0));
  EXPECT_FALSE(row->dc_per_click.has_value());
}

TEST_F(StoreTest, LocalHourWeekdayAndOffsetComeFromTheOffsetInForceNow) {
  struct Case {
    int32_t offset;
    int64_t minute;
    std::string hour, weekday;
  };
  const Case cases[] = {
      {345, 1'767'550'440, "23", "6"},   // UTC+05:45, Sunday 23:59 local
      {-210, 1'767'583'740, "23", "6"},  // UTC-03:30, Sunday 23:59 local
      {0, 1'767'571'200, "0", "0"},      // Monday 00:00
      {60, 0, "1", "3"},                 // the epoch was a Thursday
      {-60, -3600, "22", "2"},           // before the epoch
  };
  for (const Case& c : cases) {
    clock.set_offset_minutes(c.offset);
    ASSERT_TRUE(insert_inactive(c.minute).has_value());
    EXPECT_EQ(rows("SELECT hour_of_day, day_of_week, utc_offset_minutes FROM features "
                   "WHERE minute_start_utc = " +
                   std::to_string(c.minute)),
              (Rows{{c.hour, c.weekday, std::to_string(c.offset)}}))
        << c.offset;
  }
  // After a daylight-saving switch a minute from before it still carries the new offset.
  clock.set_offset_minutes(120);
  ASSERT_TRUE(insert_inactive(kMinute - 7200).has_value());
  EXPECT_EQ(one("SELECT utc_offset_minutes FROM features WHERE minute_start_utc = " +
                std::to_string(kMinute - 7200)),
            "120");
}

// A zone whose offset changes at an instant: the stored offset (and the local
// fields) are those in force at the moment of the call, not at the minute.
TEST(StoreOffsetTest, TheOffsetIsTheOneInForceAtTheCall) {
  struct SwitchingClock final : util::Clock {
    int64_t now = kMinute + 3600;
    int64_t now_utc() const override { return now; }
    std::chrono::nanoseconds monotonic() const override { return {}; }
    int32_t local_offset_minutes(int64_t at) const override { return at >= kMinute ? 120 : 60; }
  } clock;
  testsupport::ScratchDir dir;
  auto db = db::AppDb::open(dir.path(), clock);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  const int64_t before_switch = kMinute - 600;
  ASSERT_TRUE(insert_feature_minute(**db, "dev", before_switch, 0, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt)
                  .has_value());
  auto locked = (*db)->lock();
  // 23:49 UTC on Sunday at +02:00 is 01:49 on Monday.
  EXPECT_EQ(testsupport::query_rows(locked.conn(),
                                    "SELECT utc_offset_minutes, hour_of_day, day_of_week "
                                    "FROM features"),
            (Rows{{"120", "1", "0"}}));
}

TEST_F(StoreTest, MinuteOutOfCalendarRangeUsesTheCurrentTimeForLocalFields) {
  clock.set_utc(1'767'571'200 + 3 * 3600);  // Monday 03:00 UTC
  const int64_t huge = std::numeric_limits<int64_t>::max();
  ASSERT_TRUE(insert_inactive(huge).has_value());
  EXPECT_EQ(rows("SELECT minute_start_utc, hour_of_day, day_of_week FROM features"),
            (Rows{{std::to_string(huge), "3", "0"}}));
}

TEST_F(StoreTest, DuplicateMinuteFailsOnTheUniqueConstraintAndWritesNothing) {
  ASSERT_TRUE(insert_inactive(kMinute).has_value());
  auto again = insert_feature_minute(*db, "dev", kMinute, 1, 0.1, 1.0, 1.0, 1.0, 1.0, 0.1);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, db::DbErrorKind::kEngine);
  EXPECT_EQ(again.error().extended_code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(again.error().to_string(), "UNIQUE constraint failed: features.minute_start_utc");
  EXPECT_EQ(one("SELECT COUNT(*) FROM features"), "1");
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outbox"), "1");
  // The lock and the connection are usable afterwards.
  EXPECT_TRUE(insert_inactive(kMinute + 60).has_value());
}

TEST_F(StoreTest, FailedOutboxEntryRollsBackTheFeaturesRow) {
  // A device id that is not UTF-8 cannot be written as JSON.
  auto r = insert_inactive(kMinute, "\xff\xfe");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, db::DbErrorKind::kConversion);
  EXPECT_EQ(one("SELECT COUNT(*) FROM features"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outbox"), "0");

  // The same when the engine refuses the outbox insert.
  exec(
      "CREATE TRIGGER no_outbox BEFORE INSERT ON sync_outbox BEGIN "
      "SELECT RAISE(ABORT, 'outbox full'); END");
  r = insert_inactive(kMinute);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "outbox full");
  EXPECT_EQ(one("SELECT COUNT(*) FROM features"), "0");
  EXPECT_FALSE(*minute_exists(*db, kMinute));
}

TEST_F(StoreTest, ConcurrentWritersAndReadersSerialiseOnTheLock) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const int64_t minute = kMinute + (t * 25 + i) * 60;
        if (!insert_inactive(minute).has_value() || !*minute_exists(*db, minute)) {
          ++failures;
        }
        auto locked = db->lock();
        if (!repos::sync::get_sync_state(locked.conn()).has_value()) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(one("SELECT COUNT(*) FROM features"), "100");
  EXPECT_EQ(one("SELECT COUNT(DISTINCT entity_id) FROM sync_outbox"), "100");
}

TEST_F(StoreTest, OutboxBatchIsTheOldestRowsFirst) {
  auto locked = db->lock();
  api::FeatureRow row;
  row.id = "x";
  // 250 rows enqueued in scrambled time order.
  for (int i = 0; i < 250; ++i) {
    int t = (i * 97) % 250;
    clock.set_utc(1'000'000 + t);
    row.minute_start_utc = t;
    ASSERT_TRUE(repos::sync::enqueue_outbox(locked.conn(), "feature", std::to_string(t), row));
  }
  auto batch = repos::sync::read_outbox_batch(locked.conn(), 200);
  ASSERT_TRUE(batch.has_value()) << batch.error().to_string();
  ASSERT_EQ(batch->size(), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ((*batch)[i].entity_id, std::to_string(i));
  }
  EXPECT_EQ(repos::sync::read_outbox_batch(locked.conn(), 0)->size(), 0u);
}

// A batch walks the index on the outbox's age and stops at its limit: no scan of
// the whole backlog and no sort of it, whatever its size. Rows of one second come
// by id, the index's own order.
TEST_F(StoreTest, OutboxBatchReadsThroughTheAgeIndex) {
  exec(
      "INSERT INTO sync_outbox (id, entity_type, entity_id, payload_json, created_at_utc) "
      "VALUES ('c', 'feature', 'e3', '{}', 5), ('a', 'feature', 'e1', '{}', 5), "
      "('b', 'feature', 'e2', '{}', 4)");
  {
    auto locked = db->lock();
    auto batch = repos::sync::read_outbox_batch(locked.conn(), 200);
    ASSERT_TRUE(batch.has_value()) << batch.error().to_string();
    std::vector<std::string> ids;
    for (const auto& row : *batch) {
      ids.push_back(row.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c"}));
  }
  // Each step's text is the last column of the plan.
  std::vector<std::string> plan;
  for (const auto& step :
       rows("EXPLAIN QUERY PLAN " + std::string(repos::sync::kOutboxBatchQuery))) {
    plan.push_back(step.back());
  }
  EXPECT_EQ(plan, std::vector<std::string>{"SCAN sync_outbox USING INDEX idx_sync_outbox_created"})
      << "not a full scan with a temporary B-tree for the order";
}

TEST_F(StoreTest, OutboxColumnThatIsNotTextFailsTheWholeBatch) {
  exec(
      "INSERT INTO sync_outbox (id, entity_type, entity_id, payload_json, created_at_utc) "
      "VALUES ('a', 'feature', 'e1', '{}', 1), ('b', 'feature', 'e2', X'00', 2)");
  auto locked = db->lock();
  auto batch = repos::sync::read_outbox_batch(locked.conn(), 200);
  ASSERT_FALSE(batch.has_value());
  EXPECT_EQ(batch.error().kind, db::DbErrorKind::kColumnType);
  EXPECT_EQ(batch.error().to_string(), "Invalid column type Blob at index: 3, name: payload_json");
}

TEST_F(StoreTest, SyncStateReadsTheSingleRow) {
  auto locked = db->lock();
  auto state = repos::sync::get_sync_state(locked.conn());
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(*state, (repos::sync::SyncStateRow{std::nullopt, 0, "never"}));
  ASSERT_TRUE(locked->execute_batch(
      "UPDATE sync_state SET last_success_at_utc = 99, consecutive_failures = 3, "
      "status = 'failing'"));
  EXPECT_EQ(*repos::sync::get_sync_state(locked.conn()),
            (repos::sync::SyncStateRow{99, 3, "failing"}));
  ASSERT_TRUE(locked->execute_batch("DELETE FROM sync_state"));
  auto missing = repos::sync::get_sync_state(locked.conn());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "Query returned no rows");
}

TEST_F(StoreTest, ClearingEmptiesBehaviouralTablesAndKeepsSettings) {
  // Enough minutes to fill many pages, so clearing without giving them back would
  // leave free pages behind.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(insert_inactive(kMinute - 60 * i).has_value());
  }
  ASSERT_TRUE(repos::settings::set_setting(*db, "founder.email", "a@b.c"));
  exec(
      "INSERT INTO composite VALUES (60, 1, 1, 1, 50, 50);"
      "INSERT INTO baseline VALUES ('cv_iki', 9, 10, 1, 1, 1, 5);"
      "INSERT INTO baseline_global VALUES ('cv_iki', 10, 1, 1, 1, 5);"
      "INSERT INTO baseline_curve VALUES (9, 50, 5);"
      "INSERT INTO daily_burden VALUES ('2026-01-04', 1, 2, 3);"
      "UPDATE sync_state SET last_success_at_utc = 5, last_attempt_at_utc = 6, "
      "consecutive_failures = 2, status = 'ok';");
  auto before = repos::settings::get_all_settings(*db);
  ASSERT_TRUE(before.has_value());

  auto r = repos::data::clear_behavioral_data(*db);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  for (const char* table : {"features", "composite", "baseline", "baseline_global",
                            "baseline_curve", "daily_burden", "sync_outbox"}) {
    EXPECT_EQ(one(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  }
  EXPECT_EQ(rows("SELECT * FROM sync_state"), (Rows{{"1", "NULL", "NULL", "0", "never"}}));
  EXPECT_EQ(*repos::settings::get_all_settings(*db), *before);
  EXPECT_EQ(one("SELECT COUNT(*) FROM schema_migrations"), "2");
  // The pages the deleted rows held are given back, not kept as free pages.
  EXPECT_EQ(one("PRAGMA freelist_count"), "0");

  // Without a sync-state row the clearing still succeeds.
  exec("DELETE FROM sync_state");
  EXPECT_TRUE(repos::data::clear_behavioral_data(*db).has_value());
}

TEST_F(StoreTest, FailedClearingRollsEverythingBack) {
  ASSERT_TRUE(insert_inactive(kMinute).has_value());
  exec(
      "UPDATE sync_state SET status = 'ok';"
      "CREATE TRIGGER keep_outbox BEFORE DELETE ON sync_outbox BEGIN "
      "SELECT RAISE(ABORT, 'kept'); END");
  auto r = repos::data::clear_behavioral_data(*db);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "kept");
  EXPECT_EQ(one("SELECT COUNT(*) FROM features"), "1");
  EXPECT_EQ(one("SELECT status FROM sync_state"), "ok");
}

}  // namespace
