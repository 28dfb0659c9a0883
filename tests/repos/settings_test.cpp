#include "repos/settings.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/scratch_dir.h"
#include "support/sql_probe.h"

namespace {

using namespace repos::settings;
using Rows = std::vector<std::vector<std::string>>;

class SettingsTest : public ::testing::Test {
 protected:
  std::shared_ptr<db::AppDb> open() {
    auto db = db::AppDb::open(dir.path(), clock);
    EXPECT_TRUE(db.has_value()) << db.error().to_string();
    return db.has_value() ? *db : nullptr;
  }
  Rows rows(db::AppDb& db, const std::string& sql) {
    auto locked = db.lock();
    return testsupport::query_rows(locked.conn(), sql);
  }

  testsupport::ScratchDir dir;
  testsupport::FakeClock clock{1'700'000'000};
};

TEST_F(SettingsTest, NewDatabaseIsSeededWithTheDefaultsAndTheApiBaseUrl) {
  auto db = open();
  const std::string url(default_api_base_url());
  // https in a deployment; the ci build points it at a refusing loopback port.
  EXPECT_TRUE(url.rfind("https://", 0) == 0 || url.rfind("http://127.0.0.1:", 0) == 0) << url;
  EXPECT_NE(url.back(), '/');
  EXPECT_EQ(rows(*db, "SELECT key, value, updated_at_utc FROM settings ORDER BY rowid"),
            (Rows{{"working_hours.start", "08:00", "1700000000"},
                  {"working_hours.end", "20:00", "1700000000"},
                  {"launch_on_login", "false", "1700000000"},
                  {"onboarding_complete", "false", "1700000000"},
                  {"tray.show_on_hover", "true", "1700000000"},
                  {"analytics_enabled", "true", "1700000000"},
                  {"tracking_paused", "false", "1700000000"},
                  {"accessibility_permission", "never", "1700000000"},
                  {"sync.api_base_url", url, "1700000000"}}));
}

TEST_F(SettingsTest, SeedingRespectsTheMarkerKey) {
  {
    auto db = open();
    ASSERT_TRUE(set_setting(*db, "tracking_paused", "true"));
    auto locked = db->lock();
    ASSERT_TRUE(locked->execute_batch("DELETE FROM settings WHERE key = 'analytics_enabled'"));
  }
  {
    // Marker present: nothing else is written, missing keys still answer their default.
    auto db = open();
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM settings"), (Rows{{"8"}}));
    EXPECT_EQ(*get_setting(*db, "tracking_paused"), std::optional<std::string>("true"));
    EXPECT_EQ(*get_setting_or_default(*db, "analytics_enabled"), "true");
    auto locked = db->lock();
    ASSERT_TRUE(locked->execute_batch("DELETE FROM settings WHERE key = 'launch_on_login'"));
  }
  // Marker absent: all eight defaults are written again, overwriting what was there.
  auto db = open();
  EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM settings"), (Rows{{"9"}}));
  EXPECT_EQ(*get_setting(*db, "tracking_paused"), std::optional<std::string>("false"));
}

TEST_F(SettingsTest, BlankApiBaseUrlIsRestoredAndOthersAreKept) {
  struct Case {
    std::string stored;
    std::string after_reopen;
  };
  const std::string url(default_api_base_url());
  for (const Case& c : {Case{"", url}, Case{"  \t ", url}, Case{"\u00a0\u3000 \n", url},
                        Case{"http://127.0.0.1:9", "http://127.0.0.1:9"},
                        Case{" not a url ", " not a url "}, Case{"\u00a0x", "\u00a0x"}}) {
    {
      auto db = open();
      ASSERT_TRUE(set_setting(*db, "sync.api_base_url", c.stored));
    }
    auto db = open();
    EXPECT_EQ(*get_setting(*db, "sync.api_base_url"), std::optional<std::string>(c.after_reopen))
        << "stored '" << c.stored << "'";
  }
  auto db = open();
  {
    auto locked = db->lock();
    ASSERT_TRUE(locked->execute_batch("DELETE FROM settings WHERE key = 'sync.api_base_url'"));
  }
  ASSERT_TRUE(seed_sync_api_base_url(*db));
  EXPECT_EQ(*get_setting(*db, "sync.api_base_url"), std::optional<std::string>(url));
}

TEST_F(SettingsTest, ReadWriteAndDefaults) {
  auto db = open();
  EXPECT_FALSE(get_setting(*db, "founder.email")->has_value());

  // The empty text is a value, not an absence.
  ASSERT_TRUE(set_setting(*db, "founder.email", ""));
  EXPECT_EQ(*get_setting(*db, "founder.email"), std::optional<std::string>(""));
  EXPECT_EQ(*get_setting_or_default(*db, "founder.email"), "");
  // So is an empty view that points nowhere.
  ASSERT_TRUE(set_setting(*db, "sync.first_failure_at_utc", std::string_view{}));
  EXPECT_EQ(*get_setting(*db, "sync.first_failure_at_utc"), std::optional<std::string>(""));

  // Keys are case-sensitive.
  ASSERT_TRUE(set_setting(*db, "Tracking_paused", "true"));
  EXPECT_EQ(*get_setting(*db, "tracking_paused"), std::optional<std::string>("false"));

  // Writing the same value again refreshes the time.
  clock.set_utc(1'700'000'500);
  ASSERT_TRUE(set_setting(*db, "tracking_paused", "false"));
  EXPECT_EQ(rows(*db, "SELECT value, updated_at_utc FROM settings WHERE key = 'tracking_paused'"),
            (Rows{{"false", "1700000500"}}));

  auto all = get_all_settings(*db);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 12u);
  EXPECT_EQ(all->at("Tracking_paused"), "true");
  EXPECT_EQ(all->at("working_hours.end"), "20:00");
}

TEST_F(SettingsTest, KeyWithoutDefaultIsAnInvalidKeyError) {
  auto db = open();
  auto r = get_setting_or_default(*db, "installed_at_utc");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, db::DbErrorKind::kInvalidKey);
  EXPECT_EQ(r.error().to_string(),
            "Invalid parameter name: no default for setting key: installed_at_utc");
  {
    auto locked = db->lock();
    ASSERT_TRUE(locked->execute_batch("DELETE FROM settings WHERE key = 'working_hours.start'"));
  }
  EXPECT_EQ(*get_setting_or_default(*db, "working_hours.start"), "08:00");
}

TEST_F(SettingsTest, ConnVariantsWorkInsideACallersTransaction) {
  auto db = open();
  {
    auto locked = db->lock();
    auto tx = db::Transaction::begin(locked.conn());
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(set_setting_conn(locked.conn(), "baseline.computed_at_utc", "123"));
    EXPECT_EQ(*get_setting_conn(locked.conn(), "baseline.computed_at_utc"),
              std::optional<std::string>("123"));
    // Dropped without commit: rolled back.
  }
  EXPECT_FALSE(get_setting(*db, "baseline.computed_at_utc")->has_value());
}

TEST_F(SettingsTest, FailedSeedingLeavesNoMarkerBehind) {
  {
    auto db = open();
    auto locked = db->lock();
    // Empty the table and make the eighth default impossible to write.
    ASSERT_TRUE(locked->execute_batch(
        "DELETE FROM settings;"
        "CREATE TRIGGER no_permission BEFORE INSERT ON settings "
        "WHEN NEW.key = 'accessibility_permission' BEGIN SELECT RAISE(ABORT, 'blocked'); END;"));
  }
  auto db = db::AppDb::open(dir.path(), clock);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().to_string(), "blocked");

  auto conn = db::Connection::open((dir / "brimcast.db").string(), clock);
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ(testsupport::query_one(*conn, "SELECT COUNT(*) FROM settings"), "0");
}

}  // namespace
