// The real binary asked for --help or --version (-h, -V): it answers on standard output
// and exits 0 without starting — no single-instance lock, no data or config
// folder, and nothing handed to an instance that is already running.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/running_app.h"
#include "config/app_config.h"
#include "support/app_env.h"

namespace {

namespace fs = std::filesystem;
using apptest::RunningApp;
using namespace std::chrono_literals;

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The entries of a folder, as names.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(e.path(), dir).string());
  return names;
}

apptest::Finished ask(const std::vector<std::string>& args) {
  return apptest::run_to_end(apptest::brimcast_binary(), args, {}, {}, 30s);
}

TEST(CommandLine, HelpAndVersionAnswerWithoutStarting) {
  ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));
  const std::string version_line = "Brimcast " + config::app_config().version + "\n";
  ASSERT_EQ(version_line, "Brimcast " BRIMCAST_VERSION "\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> printed;  // each must appear in the output
    bool whole_line = false;           // the output is exactly printed[0]
  };
  const std::vector<std::string> usage = {
      "Usage: brimcast [--backend=gtk|loopback]",
      "--backend=gtk",
      "--backend=loopback",
      "-h, --help",
      "-V, --version",
      "HOME",
      "XDG_DATA_HOME",
      "XDG_CONFIG_HOME",
      "XDG_RUNTIME_DIR",
      "KEYBOARD_ONLY",
      "BRIMCAST_POSTHOG_KEY",
  };
  const Case cases[] = {
      {{"--help"}, usage},
      {{"--backend=loopback", "--help"}, usage},
      // Asked for both, the usage is the answer; a bad back end does not matter.
      {{"--version", "--help", "--backend=qt"}, usage},
      {{"--version"}, {version_line}, true},
      {{"--backend=gtk", "--version"}, {version_line}, true},
      // The short forms every command-line program answers.
      {{"-h"}, usage},
      {{"-V", "-h"}, usage},
      {{"-V"}, {version_line}, true},
  };
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    testsupport::IsolatedUserDirs dirs;
    const apptest::Finished a = ask(c.args);
    EXPECT_TRUE(a.ok()) << what << ": exited " << a.exited << ", status " << a.status;
    if (c.whole_line) {
      EXPECT_EQ(a.out, c.printed.front()) << what;
    }
    for (const auto& p : c.printed)
      EXPECT_NE(a.out.find(p), std::string::npos) << what << " lacks " << p << "\n" << a.out;
    // Nothing of an instance: no lock or socket, no data, config or autostart entry.
    for (const auto& dir : {dirs.runtime, dirs.data, dirs.config, dirs.home})
      EXPECT_EQ(entries(dir), std::vector<std::string>{}) << what << " in " << dir;
  }
}

TEST(CommandLine, ARunningInstanceHearsNothingOfHelpOrVersion) {
  testsupport::IsolatedUserDirs dirs;
  const fs::path log = dirs.root.path() / "primary.log";
  RunningApp primary({"--backend=loopback"}, {}, log);
  ASSERT_TRUE(primary.started());
  ASSERT_TRUE(apptest::parse_start_line(primary.read_line(30s))) << read_all(log);

  for (const char* flag : {"--help", "--version", "-h", "-V"}) {
    const apptest::Finished a = ask({"--backend=loopback", flag});
    EXPECT_TRUE(a.ok()) << flag << ": exited " << a.exited << ", status " << a.status;
    EXPECT_FALSE(a.out.empty()) << flag;
  }
  // Any other argument still goes to the running instance, after the two above
  // would have: once it has arrived, theirs would have been logged first.
  const apptest::Finished handed = ask({"--backend=loopback", "--after-the-answers"});
  EXPECT_TRUE(handed.ok()) << "exited " << handed.exited << ", status " << handed.status;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (read_all(log).find("--after-the-answers") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  const std::string text = read_all(log);
  ASSERT_NE(text.find("secondary launch"), std::string::npos) << text;
  for (const char* flag : {"\"--help\"", "\"--version\"", "\"-h\"", "\"-V\""})
    EXPECT_EQ(text.find(flag), std::string::npos) << flag << " reached it\n" << text;
}

}  // namespace
