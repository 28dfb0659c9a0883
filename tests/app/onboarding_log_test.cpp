#include "onboarding_log.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>

#include "util/log.h"

namespace {

// Captures the "onboarding" logger's lines for one test.
class OnboardingLines : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& l = util::logger("onboarding");
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink_->set_pattern("%l|%v");
    l.sinks().push_back(sink_);
    old_level_ = l.level();
    l.set_level(spdlog::level::debug);
  }
  void TearDown() override {
    auto& l = util::logger("onboarding");
    l.sinks().pop_back();
    l.set_level(old_level_);
  }
  std::string lines() const { return out_.str(); }

  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  spdlog::level::level_enum old_level_{};
};

TEST_F(OnboardingLines, LevelsAndFormat) {
  onboarding_log::info("lifecycle.get_state", "invoke");
  onboarding_log::warn("permissions.request_a11y", "opening System Settings → Accessibility");
  onboarding_log::error("lifecycle.emit", "emit failed: x");
  onboarding_log::log_lifecycle_payload("lifecycle.build_payload", false, "never", "permission");
  EXPECT_EQ(lines(),
            "info|[onboarding] lifecycle.get_state: invoke\n"
            "warning|[onboarding] permissions.request_a11y: opening System Settings → "
            "Accessibility\n"
            "error|[onboarding] lifecycle.emit: emit failed: x\n"
            "debug|[onboarding] lifecycle.build_payload: lifecycle onboarding_complete=false "
            "accessibility=never tray=permission\n");
}

TEST_F(OnboardingLines, AccessibilitySyncAddsTheExecutablePath) {
  onboarding_log::log_a11y_sync("permissions.refresh", false, "never", "never");
  const std::string got = lines();
  EXPECT_EQ(got.rfind("info|[onboarding] permissions.refresh: accessibility os_granted=false "
                      "db_previous=never db_mapped=never\n"
                      "info|[onboarding] permissions.refresh: current_exe=/",
                      0),
            0u)
      << got;
  EXPECT_NE(got.find("app_tests\n"), std::string::npos) << got;
}

TEST_F(OnboardingLines, DisabledLevelsWriteNothing) {
  util::logger("onboarding").set_level(spdlog::level::warn);
  onboarding_log::info("s", "m");
  onboarding_log::log_lifecycle_payload("s", true, "granted", "active");
  onboarding_log::log_a11y_sync("s", true, "granted", "granted");
  EXPECT_EQ(lines(), "");
}

}  // namespace
