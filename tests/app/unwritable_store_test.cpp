// The real binary, run as a user that is not root (root writes anywhere), on a
// store that user cannot write: a read-only database file or a read-only data
// folder. It refuses to start, as on any store that cannot be opened, rather than
// run on a store opened read-only that loses every minute, and leaves it as it is.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "support/app_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `program` with `args`, as the user nobody when this test runs as root.
apptest::RunningApp unprivileged(const fs::path& program, std::vector<std::string> args,
                                 const fs::path& stderr_path = {}) {
  if (::geteuid() != 0)
    return apptest::RunningApp(program, std::move(args), {}, stderr_path);
  std::vector<std::string> all{"--reuid=" + std::to_string(kNobody),
                               "--regid=" + std::to_string(kNobody), "--clear-groups",
                               program.string()};
  all.insert(all.end(), args.begin(), args.end());
  return apptest::RunningApp("/usr/bin/setpriv", std::move(all), {}, stderr_path);
}

TEST(UnwritableStore, TheBinaryRefusesToStartOnIt) {
  ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));
  // The account the binary runs as below is not root.
  {
    auto id = unprivileged("/usr/bin/id", {"-u"});
    ASSERT_TRUE(id.started());
    const std::string uid = id.read_to_end(30s);
    ASSERT_TRUE(id.wait_exit(30s));
    ASSERT_FALSE(uid.empty());
    EXPECT_NE(uid, "0\n") << "tried as root, who can write anywhere";
  }

  struct Case {
    const char* what;
    int folder_mode;
    int store_mode;
    bool folder_refused;
  };
  for (const Case c : {Case{"a read-only store", 0700, 0400, false},
                       Case{"a read-only data folder", 0500, 0600, true}}) {
    SCOPED_TRACE(c.what);
    testsupport::IsolatedUserDirs dirs;
    const fs::path data = dirs.data / config::app_config().identifier;
    const fs::path store = data / db::AppDb::kFileName;
    ASSERT_TRUE(db::AppDb::open(data).has_value());
    if (::geteuid() == 0) {
      // Everything of the instance is the user's own, as at home.
      ASSERT_EQ(::chown(dirs.root.path().c_str(), kNobody, kNobody), 0);
      for (const auto& e : fs::recursive_directory_iterator(dirs.root.path()))
        ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
    }
    fs::permissions(store, static_cast<fs::perms>(c.store_mode));
    fs::permissions(data, static_cast<fs::perms>(c.folder_mode));
    const std::string before = read_all(store);

    const fs::path err = dirs.root.path() / "stderr.txt";
    auto app = unprivileged(apptest::brimcast_binary(), {"--backend=loopback"}, err);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.read_line(60s), "") << "it announced a URL";
    ASSERT_TRUE(app.wait_exit(60s));
    ASSERT_TRUE(WIFEXITED(app.exit_status()));
    EXPECT_EQ(WEXITSTATUS(app.exit_status()), 101);
    const std::string reason = c.folder_refused
                                   ? "its folder " + data.string() + ": Permission denied"
                                   : std::string("Permission denied");
    const std::string want =
        "Failed to setup app: error encountered during setup hook: the store " + store.string() +
        " cannot be written: " + reason + "\n";
    const std::string text = read_all(err);
    ASSERT_GE(text.size(), want.size()) << text;
    EXPECT_EQ(text.substr(text.size() - want.size()), want) << text;
    EXPECT_EQ(read_all(store), before) << "the store was changed";
    fs::permissions(data, fs::perms::owner_all);  // so the folder can be removed
  }
}

}  // namespace
