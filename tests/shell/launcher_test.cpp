#include "shell/launcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "support/wait_for.h"

namespace {

namespace fs = std::filesystem;

// Puts a stand-in `xdg-open` first in PATH that writes its arguments, one per
// line, to a file.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("brimcast-launch-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "bin");
    log_ = root_ / "args.txt";
    fs::path script = root_ / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << log_.string() << "'\nexit ${FAKE_STATUS:-0}\n";
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    ::setenv("PATH", ((root_ / "bin").string() + ":" + old_path_).c_str(), 1);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    old_bus_ = bus != nullptr ? std::optional<std::string>(bus) : std::nullopt;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);  // no bus socket here
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    if (old_bus_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", old_bus_->c_str(), 1);
    }
    ::unsetenv("FAKE_STATUS");
    ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(root_);
  }

  std::string logged() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  template <typename Start>
  shell::ProgramOutcome wait(Start start) {
    auto promise = std::make_shared<std::promise<shell::ProgramOutcome>>();
    auto future = promise->get_future();
    start([promise](const shell::ProgramOutcome& o) { promise->set_value(o); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }

  fs::path root_;
  fs::path log_;
  std::string old_path_;
  std::optional<std::string> old_bus_;
};

TEST_F(LauncherTest, OpenUrlPassesTheUrlAsOneArgumentWithoutAShell) {
  std::string url = "https://brimcast.example/privacy?a=1&b=$(touch /tmp/pwned);x";
  auto outcome = wait([&](shell::ProgramDone done) { shell::open_url(url, done); });
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(logged(), url + "\n");
}

TEST_F(LauncherTest, RevealOpensTheParentFolderNeverTheFile) {
  fs::create_directories(root_ / "exports");
  fs::path file = root_ / "exports" / "brimcast-export.zip";
  std::ofstream(file) << "zip";
  auto outcome = wait([&](shell::ProgramDone done) { shell::reveal_file(file, done); });
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(logged(), (root_ / "exports").string() + "\n");

  auto relative = wait([&](shell::ProgramDone done) { shell::reveal_file("-x/a.zip", done); });
  EXPECT_FALSE(relative.started);
  EXPECT_EQ(relative.start_error, "path must be absolute");
}

TEST_F(LauncherTest, OutcomesTellStartFailuresFromExitStatus) {
  ::setenv("FAKE_STATUS", "4", 1);
  auto failed = shell::run_program({"xdg-open", "x"});
  EXPECT_TRUE(failed.started);
  EXPECT_EQ(failed.exit_status, 4);
  EXPECT_FALSE(failed.succeeded());

  auto missing = shell::run_program({"brimcast-no-such-program"});
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.start_error.empty());
  EXPECT_FALSE(shell::run_program({}).started);
}

TEST_F(LauncherTest, StartProgramAnswersOnceStartedWithoutWaiting) {
  // The stand-in waits for a file that only appears after start_program returned.
  fs::path gate = root_ / "gate";
  fs::path script = root_ / "bin" / "brimcast-slow";
  std::ofstream(script) << "#!/bin/sh\nwhile [ ! -e '" << gate.string()
                        << "' ]; do sleep 0.01; done\nprintf '%s\\n' \"$@\" > '" << log_.string()
                        << "'\n";
  ::chmod(script.c_str(), 0755);

  auto started = shell::start_program({"brimcast-slow", "a b"});
  EXPECT_TRUE(started.started);
  EXPECT_EQ(started.exit_status, -1);
  EXPECT_TRUE(logged().empty()) << "the program has not run to its end yet";
  std::ofstream(gate) << "go";
  testsupport::wait_for([&] { return !logged().empty(); });
  EXPECT_EQ(logged(), "a b\n");

  auto missing = shell::start_program({"brimcast-no-such-program"});
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(missing.start_error.empty());
}

}  // namespace
