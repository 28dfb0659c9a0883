// The real binary on the loopback back end, started with the usual umask 022:
// the store, the device identity and their folders are the user's alone after a
// fresh start, what an older build left readable by others is narrowed at the
// next start with every stored minute kept, and a folder of another user is left
// alone with one warning while start-up goes on. The base folders it makes on a new
// account are private too.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/running_app.h"
#include "config/app_config.h"
#include "support/app_env.h"
#include "support/file_text.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::count_of;
using testsupport::mode_of;
using testsupport::read_all;

class PrivateStorage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(apptest::brimcast_binary())); }

  // Starts the binary (stderr to `log`) and waits for its start line.
  void start(const fs::path& log) {
    app_.reset();
    app_ = std::make_unique<apptest::RunningApp>(std::vector<std::string>{"--backend=loopback"},
                                                 std::vector<std::string>{}, log);
    ASSERT_TRUE(app_->started());
    const std::string line = app_->read_line(std::chrono::seconds(60));
    auto at = apptest::parse_start_line(line);
    ASSERT_TRUE(at) << "start line: " << line << "\n" << read_all(log);
    at_ = *at;
  }
  json must(const std::string& cmd, json args = json::object()) {
    json r = apptest::invoke_loopback(at_, cmd, std::move(args));
    EXPECT_EQ(r.value("ok", false), true) << cmd << ": " << r.dump();
    return r.value("value", json());
  }
  void quit() {
    (void)apptest::invoke_loopback(at_, "quit_brimcast");
    ASSERT_TRUE(app_->wait_exit(std::chrono::seconds(30)));
    app_.reset();
  }
  size_t stored_minutes() {
    return must("get_data_inspector_snapshot", {{"limitEvents", nullptr}, {"limitRows", nullptr}})
        .value("featureMinutes", json::array())
        .size();
  }
  fs::path data() const { return dirs_.data / config::app_config().identifier; }
  fs::path config() const { return dirs_.config / config::app_config().identifier; }

  // The folder, the store with any journal or WAL beside it, and the identity.
  void expect_private() {
    EXPECT_EQ(mode_of(data()), 0700);
    EXPECT_EQ(mode_of(config()), 0700);
    EXPECT_EQ(mode_of(config() / "device.json"), 0600);
    int store_files = 0;
    for (const auto& e : fs::directory_iterator(data())) {
      if (e.path().filename().string().rfind("brimcast.db", 0) != 0)
        continue;
      // A rollback journal lives only while a transaction does, so one listed here
      // may be gone by the time it is looked at; the store itself never goes.
      const int mode = mode_of(e.path());
      if (mode == -1 && e.path().filename() != "brimcast.db")
        continue;
      ++store_files;
      EXPECT_EQ(mode, 0600) << e.path();
    }
    EXPECT_GE(store_files, 1);
  }

  testsupport::ScopedUmask umask_{022};
  testsupport::IsolatedUserDirs dirs_;
  std::unique_ptr<apptest::RunningApp> app_;
  apptest::StartLine at_;
};

TEST_F(PrivateStorage, AFreshStartKeepsStoreAndIdentityToTheUser) {
  start(dirs_.root.path() / "first.log");
  must("seed_feature_minutes", {{"count", 1}});
  EXPECT_EQ(stored_minutes(), 1u);
  expect_private();
  // The user's own XDG folders keep the modes they had.
  EXPECT_EQ(mode_of(dirs_.data), 0755);
  EXPECT_EQ(mode_of(dirs_.config), 0755);
  // The login item is no secret: desktops expect it readable.
  must("set_launch_on_login", {{"enabled", true}});
  EXPECT_EQ(mode_of(dirs_.config / "autostart" / "com.brimcast.desktop.desktop"), 0644);
  quit();
}

// A new account: no XDG variables, ~/.local there but nothing below it, no ~/.config.
// The folders Brimcast has to make on the way are the user's alone; those that
// were there keep their modes.
TEST_F(PrivateStorage, TheBaseFoldersItMakesAreTheUsersAlone) {
  dirs_.env.unset("XDG_DATA_HOME");
  dirs_.env.unset("XDG_CONFIG_HOME");
  const fs::path local = dirs_.home / ".local";
  fs::create_directories(local);
  fs::permissions(local, static_cast<fs::perms>(0755), fs::perm_options::replace);
  start(dirs_.root.path() / "stderr.log");
  must("set_launch_on_login", {{"enabled", true}});
  const fs::path entry = dirs_.home / ".config" / "autostart" / "com.brimcast.desktop.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry));
  quit();
  const std::string id = config::app_config().identifier;
  for (const fs::path& made : {local / "share", local / "share" / id, dirs_.home / ".config",
                               dirs_.home / ".config" / id, entry.parent_path()})
    EXPECT_EQ(mode_of(made), 0700) << made;
  EXPECT_EQ(mode_of(local), 0755);
  EXPECT_EQ(mode_of(dirs_.home), 0755);
  EXPECT_EQ(mode_of(entry), 0644);
}

TEST_F(PrivateStorage, AnOlderBuildsOpenLayoutIsNarrowedAndEveryMinuteKept) {
  start(dirs_.root.path() / "first.log");
  must("seed_feature_minutes", {{"count", 3}});
  quit();
  // What a build that followed the umask left behind.
  for (const fs::path& folder : {data(), config()})
    fs::permissions(folder, static_cast<fs::perms>(0755), fs::perm_options::replace);
  for (const fs::path& file : {data() / "brimcast.db", config() / "device.json"})
    fs::permissions(file, static_cast<fs::perms>(0644), fs::perm_options::replace);
  const std::string id = read_all(config() / "device.json");

  const fs::path log = dirs_.root.path() / "second.log";
  start(log);
  expect_private();
  EXPECT_EQ(stored_minutes(), 3u);
  EXPECT_EQ(read_all(config() / "device.json"), id);
  quit();
  EXPECT_EQ(count_of(read_all(log), "could not make"), 0) << read_all(log);
}

TEST_F(PrivateStorage, AFolderOfAnotherUserIsLeftAloneWithOneWarning) {
  constexpr uid_t kSomeoneElse = 65534;
  fs::create_directories(data());
  fs::permissions(data(), static_cast<fs::perms>(0755), fs::perm_options::replace);
  if (::geteuid() == kSomeoneElse || ::chown(data().c_str(), kSomeoneElse, kSomeoneElse) != 0)
    GTEST_SKIP() << "giving a folder to another user needs root";

  const fs::path log = dirs_.root.path() / "stderr.log";
  start(log);
  must("seed_feature_minutes", {{"count", 1}});
  EXPECT_EQ(stored_minutes(), 1u);
  quit();
  struct stat st {};
  ASSERT_EQ(::stat(data().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kSomeoneElse);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  const std::string text = read_all(log);
  EXPECT_EQ(count_of(text, "could not make"), 1) << text;
  EXPECT_EQ(count_of(text, "could not make " + data().string() + " private: owned by another user"),
            1)
      << text;
  // What is ours inside it is private all the same.
  EXPECT_EQ(mode_of(data() / "brimcast.db"), 0600);
}

}  // namespace
