#include "lifecycle/lifecycle_state.h"

#include <gtest/gtest.h>

#include <memory>

#include "db/app_db.h"
#include "repos/settings.h"
#include "shell/testing/test_app.h"
#include "support/app_env.h"

namespace {

using nlohmann::json;
using shell::testing::Op;
using shell::testing::TestApp;

class LifecycleState : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::AppDb::open(dir_.path());
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_ = *opened;
  }
  void set(const char* key, const char* value) {
    ASSERT_TRUE(repos::settings::set_setting(*db_, key, value));
  }
  void set_sync_status(const char* status) {
    auto conn = db_->lock();
    ASSERT_TRUE(conn->execute_batch(std::string("UPDATE sync_state SET status = '") + status +
                                    "' WHERE id = 1"));
  }
  json payload() {
    auto p = lifecycle::build_lifecycle_payload(*db_);
    EXPECT_TRUE(p) << p.error();
    return p ? json(lifecycle::to_json(*p)) : json();
  }

  testsupport::TempDir dir_;
  std::shared_ptr<db::AppDb> db_;
};

TEST_F(LifecycleState, FreshStore) {
  EXPECT_EQ(payload(), (json{{"onboardingComplete", false},
                             {"launchOnLogin", false},
                             {"trackingPaused", false},
                             {"accessibilityPermission", "never"},
                             {"syncStatus", "never"},
                             {"trayState", "permission"}}));
}

TEST_F(LifecycleState, ReflectsTheStoreAndTheTrayRule) {
  set("onboarding_complete", "true");
  set("launch_on_login", "TRUE");
  set("accessibility_permission", "granted");
  EXPECT_EQ(payload()["trayState"], "active");
  EXPECT_EQ(payload()["onboardingComplete"], true);
  EXPECT_EQ(payload()["launchOnLogin"], false);

  set_sync_status("failing");
  EXPECT_EQ(payload()["syncStatus"], "failing");
  EXPECT_EQ(payload()["trayState"], "sync");

  set("accessibility_permission", "denied");
  EXPECT_EQ(payload()["trayState"], "permission");

  // Minutes waiting in memory for the store come before the permission.
  db_->set_saving_paused(true);
  EXPECT_EQ(payload()["trayState"], "storage");

  set("tracking_paused", "true");
  EXPECT_EQ(payload()["trackingPaused"], true);
  EXPECT_EQ(payload()["trayState"], "paused");
}

TEST_F(LifecycleState, AbsentSettingsUseTheirDefaults) {
  {
    auto conn = db_->lock();
    ASSERT_TRUE(conn->execute_batch("DELETE FROM settings"));
  }
  auto p = payload();
  EXPECT_EQ(p["accessibilityPermission"], "never");
  EXPECT_EQ(p["onboardingComplete"], false);
}

TEST_F(LifecycleState, StoreErrorsGiveNoPartialRecord) {
  {
    auto conn = db_->lock();
    ASSERT_TRUE(conn->execute_batch("DELETE FROM sync_state"));
  }
  auto p = lifecycle::build_lifecycle_payload(*db_);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "Query returned no rows");
}

TEST_F(LifecycleState, EmitReachesEveryWindow) {
  TestApp app;
  ASSERT_TRUE(lifecycle::emit_lifecycle_updated(app, *db_));
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].target, std::nullopt);
  EXPECT_EQ(app.events()[0].name, "app://lifecycle-updated");
  EXPECT_EQ(app.events()[0].payload["trayState"], "permission");

  app.fail(Op::Emit, "no such window");
  auto r = lifecycle::emit_lifecycle_updated(app, *db_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no such window");
}

}  // namespace
