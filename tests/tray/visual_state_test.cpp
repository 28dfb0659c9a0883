// The tooltip follows tracking_paused, whether saving is paused and
// accessibility_permission, with the exact spelling rules of stored booleans; a
// failing sync never shows in it.
#include "tray/visual_state.h"

#include <gtest/gtest.h>

#include "db/app_db.h"
#include "repos/settings.h"
#include "support/app_env.h"

namespace {

using tray::TrayVisualState;

TEST(TrayVisualState, FirstMatchingRuleDecidesTheTooltip) {
  struct Case {
    const char* paused;
    const char* access;
    const char* tooltip;
    bool saving_paused = false;
  } cases[] = {
      {"true", "never", "Brimcast \u2014 tracking paused"},
      {"true", "granted", "Brimcast \u2014 tracking paused", true},
      {"false", "granted", "Brimcast \u2014 cannot save data", true},
      {"false", "never", "Brimcast \u2014 cannot save data", true},
      {"true", "granted", "Brimcast \u2014 tracking paused"},
      {"TRUE", "granted", "Brimcast \u2014 tracking active"},  // only exact "true" pauses
      {"false", "granted", "Brimcast \u2014 tracking active"},
      {"false", "Granted", "Brimcast \u2014 accessibility permission needed"},
      {"false", "denied", "Brimcast \u2014 accessibility permission needed"},
      {"TRUE", "never", "Brimcast \u2014 accessibility permission needed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray::tooltip_text(tray::visual_state_for(c.paused, c.access, c.saving_paused)),
              c.tooltip)
        << c.paused << " " << c.access << " " << c.saving_paused;
  }
}

TEST(TrayVisualState, ReadsTheStoreAndIgnoresAFailingSync) {
  testsupport::IsolatedUserDirs dirs;
  auto db = db::AppDb::open(dirs.data);
  ASSERT_TRUE(db) << db.error().to_string();
  auto fresh = tray::tray_visual_state(**db);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(*fresh, TrayVisualState::kPermissionNeeded) << "defaults: not paused, never granted";

  ASSERT_TRUE(repos::settings::set_setting(**db, "accessibility_permission", "granted"));
  {
    auto conn = (*db)->lock();
    ASSERT_TRUE(conn->execute_batch("UPDATE sync_state SET status = 'failing'"));
  }
  EXPECT_EQ(tray::tray_visual_state(**db).value(), TrayVisualState::kActive);
  (*db)->set_saving_paused(true);
  EXPECT_EQ(tray::tray_visual_state(**db).value(), TrayVisualState::kStorage);

  {
    auto conn = (*db)->lock();
    ASSERT_TRUE(conn->execute_batch("DROP TABLE settings"));
  }
  EXPECT_FALSE(tray::tray_visual_state(**db).has_value());
}

}  // namespace
