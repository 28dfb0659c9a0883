// The real binary, installed in a folder of the test's own, tidies what updates
// left beside it when it starts as the primary instance, and leaves it alone
// when it is a second launch (the running instance may be in the middle of an
// update that owns those files).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/running_app.h"
#include "support/app_env.h"
#include "support/wait_for.h"

namespace {

namespace fs = std::filesystem;
using apptest::RunningApp;

class UpdateLeftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));
    fs::create_directories(install_.parent_path());
    fs::copy_file(apptest::brimcast_binary(), install_);
  }

  // A previous program of an update that went well and the staged file of a
  // download that was killed, beside a file of the user's that is not ours.
  void plant() {
    for (const auto& p : {previous(), staged(), unrelated()})
      std::ofstream(p) << "left";
  }
  bool planted() const { return fs::exists(previous()) && fs::exists(staged()); }
  bool tidied() const { return !fs::exists(previous()) && !fs::exists(staged()); }

  fs::path previous() const { return install_.parent_path() / ".brimcast.previous"; }
  fs::path staged() const { return install_.parent_path() / ".brimcast.update-Ab12Cd"; }
  fs::path unrelated() const { return install_.parent_path() / "notes.txt"; }

  testsupport::IsolatedUserDirs dirs_;
  const fs::path install_ = dirs_.home / ".local" / "bin" / "brimcast";
};

TEST_F(UpdateLeftovers, RemovedAtAPrimaryStartAndKeptAtASecondLaunch) {
  plant();
  RunningApp primary(install_, {"--backend=loopback"}, {}, {});
  ASSERT_TRUE(primary.started());
  ASSERT_TRUE(apptest::parse_start_line(primary.read_line(std::chrono::seconds(60))));
  EXPECT_TRUE(testsupport::wait_for([&] { return tidied(); }));
  EXPECT_TRUE(fs::exists(unrelated()));

  plant();
  RunningApp second(install_, {"--backend=loopback"}, {}, {});
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(second.wait_exit(std::chrono::seconds(60)));
  ASSERT_TRUE(WIFEXITED(second.exit_status()));
  EXPECT_EQ(WEXITSTATUS(second.exit_status()), 0);
  EXPECT_TRUE(planted());
}

}  // namespace
