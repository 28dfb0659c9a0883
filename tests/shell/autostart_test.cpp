#include "shell/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("brimcast-autostart-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path root_;
};

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  shell::Autostart entry("com.brimcast.desktop", "Brimcast", "/opt/brimcast/bin/brimcast");
  fs::path path = root_ / "config/autostart/com.brimcast.desktop.desktop";
  EXPECT_EQ(*entry.entry_path(), path);
  EXPECT_FALSE(*entry.is_enabled());
  EXPECT_TRUE(entry.disable());  // nothing to remove is fine

  ASSERT_TRUE(entry.enable());
  EXPECT_TRUE(*entry.is_enabled());
  EXPECT_EQ(read(path),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Brimcast\n"
            "Exec=/opt/brimcast/bin/brimcast\nIcon=com.brimcast.desktop\nTerminal=false\n"
            "StartupWMClass=Brimcast\nNoDisplay=false\nX-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(entry.enable());  // again: replaced, no temporary left behind
  int files = 0;
  for (const auto& e : fs::directory_iterator(path.parent_path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);

  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(*entry.is_enabled());
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(AutostartTest, ExecKeyQuotesReservedCharacters) {
  shell::Autostart entry("id", "App", "/home/a b/50% \"x\"/$run\\me", {"--flag", "two words", ""});
  std::string text = entry.desktop_entry();
  EXPECT_NE(text.find("Exec=\"/home/a b/50%% \\\\\"x\\\\\"/\\\\$run\\\\\\\\me\" --flag "
                      "\"two words\" \"\"\n"),
            std::string::npos)
      << text;
}

TEST_F(AutostartTest, FailuresAreReported) {
  EXPECT_FALSE(shell::Autostart("id", "App", "relative/brimcast").enable());
  EXPECT_FALSE(shell::Autostart("id", "App", "/bin/x\nExec=/bin/evil").enable());
  // A regular file where the autostart folder must be.
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "autostart") << "x";
  auto status = shell::Autostart("id", "App", "/bin/brimcast").enable();
  EXPECT_FALSE(status);
  EXPECT_NE(status.message().find("autostart"), std::string::npos) << status.message();
}

}  // namespace
