// The real binary on the loopback back end, started with the usual umask 022:
// the store, the device identity and their folders are the user's alone after a
// fresh start, what an older build left readable by others is narrowed at the
// next start with every stored minute kept, and a folder or store of another
// account is refused. The base folders it makes on a new account are private too.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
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

// Where the instance's socket goes and whether the start goes on, by who owns the
// runtime folder, the data folder and the store, and their modes. Another
// account's data folder or store is refused before anything is made in it; the
// lock is always beside the store, with the running process's id in it.
TEST(InstanceFolders, OnlyTheUsersOwnFoldersAndStoreAreUsed) {
  ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  enum class Want { kSocketInRuntime, kSocketInData, kRefused };
  struct Case {
    const char* what;
    std::function<bool(testsupport::IsolatedUserDirs&, const fs::path& data)> arrange;
    Want want;
    std::string said;  // a line of standard error, with {runtime} and {data} filled in
  };
  const auto give_away = [](const fs::path& p) {
    return ::chown(p.c_str(), kNobody, kNobody) == 0;
  };
  const Case cases[] = {
      {"a private runtime folder", [](auto&, auto&) { return true; }, Want::kSocketInRuntime, ""},
      {"a runtime folder open to others",
       [](auto& d, auto&) {
         fs::permissions(d.runtime, static_cast<fs::perms>(0755), fs::perm_options::replace);
         return true;
       },
       Want::kSocketInData,
       "single instance: XDG_RUNTIME_DIR {runtime} is open to other users (mode 755); the socket "
       "goes to {data}"},
      {"a runtime folder of another account",
       [&](auto& d, auto&) { return root && give_away(d.runtime); }, Want::kSocketInData,
       "single instance: XDG_RUNTIME_DIR {runtime} belongs to another account; the socket goes "
       "to {data}"},
      {"no runtime folder",
       [](auto& d, auto&) {
         d.env.unset("XDG_RUNTIME_DIR");
         return true;
       },
       Want::kSocketInData,
       "single instance: XDG_RUNTIME_DIR is not set to a folder; the socket goes to {data}"},
      {"a data folder of another account",
       [&](auto&, const fs::path& data) {
         fs::create_directories(data);
         return root && give_away(data);
       },
       Want::kRefused,
       "Failed to setup app: error encountered during setup hook: the data folder {data} belongs "
       "to another account (nobody); Brimcast uses only a data folder of your own"},
      {"a store of another account",
       [&](auto&, const fs::path& data) {
         fs::create_directories(data);
         std::ofstream(data / "brimcast.db") << "";
         return root && give_away(data / "brimcast.db");
       },
       Want::kRefused,
       "Failed to setup app: error encountered during setup hook: the store {data}/brimcast.db "
       "belongs to another account (nobody); Brimcast uses only a store of your own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::IsolatedUserDirs dirs;
    const fs::path data = dirs.data / config::app_config().identifier;
    if (!c.arrange(dirs, data)) {
      ADD_FAILURE() << "needs root to give a file to another account";
      continue;
    }
    auto fill = [&](std::string text) {
      for (const auto& [key, value] : {std::pair{std::string("{runtime}"), dirs.runtime.string()},
                                       std::pair{std::string("{data}"), data.string()}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
          text.replace(at, key.size(), value);
      }
      return text;
    };
    std::vector<std::string> before;
    if (fs::exists(data)) {
      for (const auto& e : fs::directory_iterator(data))
        before.push_back(e.path().filename().string());
    }
    const fs::path log = dirs.root.path() / "stderr.log";
    apptest::RunningApp app({"--backend=loopback"}, {}, log);
    ASSERT_TRUE(app.started());
    const auto at = apptest::parse_start_line(app.read_line(std::chrono::seconds(60)));
    if (c.want == Want::kRefused) {
      EXPECT_FALSE(at) << "it started";
      ASSERT_TRUE(app.wait_exit(std::chrono::seconds(60)));
      EXPECT_TRUE(WIFEXITED(app.exit_status()) && WEXITSTATUS(app.exit_status()) == 101);
      std::vector<std::string> after;
      for (const auto& e : fs::directory_iterator(data))
        after.push_back(e.path().filename().string());
      EXPECT_EQ(after, before) << "nothing is made in it";
    } else {
      ASSERT_TRUE(at) << read_all(log);
      const fs::path socket =
          (c.want == Want::kSocketInRuntime ? dirs.runtime : data) / "com.brimcast.desktop.sock";
      EXPECT_TRUE(fs::exists(socket)) << socket;
      EXPECT_EQ(read_all(data / "brimcast.lock"), std::to_string(app.pid()) + "\n");
      EXPECT_EQ(mode_of(data), 0700);
      (void)apptest::invoke_loopback(*at, "quit_brimcast");
      ASSERT_TRUE(app.wait_exit(std::chrono::seconds(30)));
    }
    const std::string text = read_all(log);
    if (!c.said.empty()) {
      EXPECT_EQ(count_of(text, fill(c.said) + "\n"), 1) << text;
    }
    EXPECT_EQ(count_of(text, "single instance:"), c.want == Want::kSocketInData ? 1 : 0) << text;
  }
}

// A second start of the same account with another runtime folder (a second login,
// su -, a cron or ssh start) finds the store's lock taken and no instance behind
// its own socket: it ends with code 1 and says so, and never opens the store.
TEST(InstanceFolders, ASecondStartWithAnotherRuntimeFolderIsRefused) {
  testsupport::IsolatedUserDirs dirs;
  const fs::path log = dirs.root.path() / "first.log";
  apptest::RunningApp first({"--backend=loopback"}, {}, log);
  ASSERT_TRUE(first.started());
  const auto at = apptest::parse_start_line(first.read_line(std::chrono::seconds(60)));
  ASSERT_TRUE(at) << read_all(log);

  const fs::path other_runtime = dirs.root.path() / "other-runtime";
  fs::create_directories(other_runtime);
  fs::permissions(other_runtime, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path second_log = dirs.root.path() / "second.log";
  apptest::RunningApp second({"--backend=loopback"}, {"XDG_RUNTIME_DIR=" + other_runtime.string()},
                             second_log);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.read_line(std::chrono::seconds(60)), "") << "it announced a URL";
  ASSERT_TRUE(second.wait_exit(std::chrono::seconds(60)));
  EXPECT_TRUE(WIFEXITED(second.exit_status()));
  EXPECT_EQ(WEXITSTATUS(second.exit_status()), 1);
  const std::string text = read_all(second_log);
  EXPECT_EQ(count_of(text, "Brimcast is already running for this data folder (process " +
                               std::to_string(first.pid()) +
                               ") but could not be reached; quit it first.\n"),
            1)
      << text;
  EXPECT_EQ(count_of(text, "device_id"), 0) << "the second start went no further\n" << text;
  EXPECT_TRUE(fs::is_empty(other_runtime)) << "no second socket";

  // The first goes on as the one writer.
  EXPECT_EQ(
      apptest::invoke_loopback(*at, "seed_feature_minutes", {{"count", 1}}).value("ok", false),
      true);
  (void)apptest::invoke_loopback(*at, "quit_brimcast");
  ASSERT_TRUE(first.wait_exit(std::chrono::seconds(30)));
}

}  // namespace
