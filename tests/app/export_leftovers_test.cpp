// The real binary clears the hidden work folder that a killed export left in
// Downloads when it starts as the primary instance, and leaves such folders alone
// when it is a second launch (the running instance may be exporting into one).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/running_app.h"
#include "support/app_env.h"

namespace {

namespace fs = std::filesystem;
using apptest::RunningApp;
using namespace std::chrono_literals;

class ExportLeftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));
    fs::create_directories(downloads_);
    std::ofstream(archive_) << "a finished export of an earlier run";
  }
  // What an export killed half-way leaves: its work folder with a partial archive.
  void plant() {
    fs::create_directories(work_);
    std::ofstream(work_ / "archive.zip.partial") << "half an archive";
  }

  testsupport::IsolatedUserDirs dirs_;
  const fs::path downloads_ = dirs_.home / "Downloads";
  const fs::path work_ = downloads_ / ".brimcast-export-20260613-180000-3f9a0c1e.work";
  const fs::path archive_ = downloads_ / "brimcast-export-20260612-090000-0b1c2d3e.zip";
};

TEST_F(ExportLeftovers, SweptAtAPrimaryStartAndKeptAtASecondLaunch) {
  plant();
  RunningApp primary({"--backend=loopback"});
  ASSERT_TRUE(primary.started());
  ASSERT_TRUE(apptest::parse_start_line(primary.read_line(60s)));
  // The sweep runs off the main thread: wait for it (the limit bounds only a failing run).
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       fs::exists(work_) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fs::exists(work_)) << "the work folder is still there";
  EXPECT_TRUE(fs::exists(archive_)) << "a finished archive is the user's";

  plant();
  RunningApp second({"--backend=loopback"});
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(second.wait_exit(60s));
  ASSERT_TRUE(WIFEXITED(second.exit_status()));
  EXPECT_EQ(WEXITSTATUS(second.exit_status()), 0);
  EXPECT_TRUE(fs::exists(work_ / "archive.zip.partial")) << "a second launch swept Downloads";
}

}  // namespace
