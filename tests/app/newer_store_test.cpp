// The real binary on a store a newer version of the app wrote: it refuses to
// start with a text saying so (exit 101, as for other start failures) before
// any migration or write, and leaves the file's bytes as they were, with nothing
// beside it but the instance lock.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "db/migrate.h"
#include "support/app_env.h"
#include "support/file_text.h"
#include "support/minute_rows.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::read_all;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.insert(e.path().filename().string());
  return out;
}

TEST(NewerStore, IsRefusedAtStartAndLeftUntouched) {
  ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));
  testsupport::IsolatedUserDirs dirs;
  const fs::path data = dirs.data / config::app_config().identifier;
  const fs::path store = data / db::AppDb::kFileName;
  {
    auto db = db::AppDb::open(data);
    ASSERT_TRUE(db) << db.error().to_string();
    auto conn = (*db)->lock();
    testsupport::exec_sql(*conn,
                          "INSERT INTO schema_migrations (version, applied_at_utc) VALUES (99, 0)");
  }
  const std::string before = read_all(store);
  auto files = names_in(data);
  files.insert("brimcast.lock");  // the instance lock beside the store

  const fs::path err = dirs.root.path() / "stderr.txt";
  apptest::RunningApp app({"--backend=loopback"}, {}, err);
  ASSERT_TRUE(app.started());
  EXPECT_EQ(app.read_line(60s), "") << "it announced a URL";
  ASSERT_TRUE(app.wait_exit(60s));
  ASSERT_TRUE(WIFEXITED(app.exit_status()));
  EXPECT_EQ(WEXITSTATUS(app.exit_status()), 101);
  const std::string text = read_all(err);
  EXPECT_NE(text.find("brimcast.db was written by a newer version of Brimcast (schema version 99); "
                      "this version knows up to " +
                      std::to_string(db::kSchemaVersion) + ". Update Brimcast to open it."),
            std::string::npos)
      << text;
  EXPECT_EQ(read_all(store), before) << "the store was changed";
  EXPECT_EQ(names_in(data), files);
}

}  // namespace
