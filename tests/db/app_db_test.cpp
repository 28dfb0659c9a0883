#include "db/app_db.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "db/migrate.h"
#include "repos/settings.h"
#include "support/app_env.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/sql_probe.h"

namespace {

using testsupport::query_one;
using testsupport::query_rows;
using Rows = std::vector<std::vector<std::string>>;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

db::Connection raw_connection(const std::filesystem::path& file, const util::Clock& clock) {
  auto conn = db::Connection::open(file.string(), clock);
  EXPECT_TRUE(conn.has_value());
  return std::move(conn).value();
}

class AppDbTest : public ::testing::Test {
 protected:
  testsupport::ScratchDir dir;
  testsupport::FakeClock clock{1'750'000'000};
};

// name|type|notnull|default|pk of every column, as PRAGMA table_info reports it.
Rows columns_of(db::Connection& conn, const std::string& table) {
  return query_rows(conn,
                    "SELECT name, type, \"notnull\", COALESCE(dflt_value, '-'), pk "
                    "FROM pragma_table_info('" +
                        table + "') ORDER BY cid");
}

TEST_F(AppDbTest, FreshDatabaseHasTheVersionOneSchema) {
  auto db = db::AppDb::open(dir / "a" / "b", clock);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  ASSERT_TRUE(std::filesystem::exists(dir / "a" / "b" / "brimcast.db"));
  auto locked = (*db)->lock();
  db::Connection& conn = locked.conn();

  EXPECT_EQ(query_rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (Rows{{"baseline"},
                  {"baseline_curve"},
                  {"baseline_global"},
                  {"composite"},
                  {"daily_burden"},
                  {"features"},
                  {"schema_migrations"},
                  {"settings"},
                  {"sync_outbox"},
                  {"sync_state"}}));

  std::map<std::string, Rows> expected = {
      {"features",
       {{"id", "TEXT", "1", "-", "1"},
        {"minute_start_utc", "INTEGER", "1", "-", "0"},
        {"hour_of_day", "INTEGER", "1", "-", "0"},
        {"day_of_week", "INTEGER", "1", "-", "0"},
        {"utc_offset_minutes", "INTEGER", "1", "-", "0"},
        {"active", "INTEGER", "1", "-", "0"},
        {"backspace_rate", "REAL", "0", "-", "0"},
        {"median_iki", "REAL", "0", "-", "0"},
        {"cv_iki", "REAL", "0", "-", "0"},
        {"log_jerk", "REAL", "0", "-", "0"},
        {"dc_per_click", "REAL", "0", "-", "0"},
        {"idle_ratio", "REAL", "0", "-", "0"}}},
      {"baseline",
       {{"feature_name", "TEXT", "1", "-", "1"},
        {"hour_of_day", "INTEGER", "1", "-", "2"},
        {"n_samples", "INTEGER", "1", "-", "0"},
        {"median", "REAL", "1", "-", "0"},
        {"mad", "REAL", "1", "-", "0"},
        {"sigma_robust", "REAL", "1", "-", "0"},
        {"computed_at", "INTEGER", "1", "-", "0"}}},
      {"baseline_global",
       {{"feature_name", "TEXT", "1", "-", "1"},
        {"n_samples", "INTEGER", "1", "-", "0"},
        {"median", "REAL", "1", "-", "0"},
        {"mad", "REAL", "1", "-", "0"},
        {"sigma_robust", "REAL", "1", "-", "0"},
        {"computed_at", "INTEGER", "1", "-", "0"}}},
      {"composite",
       {{"minute_start_utc", "INTEGER", "1", "-", "1"},
        {"composite_z", "REAL", "1", "-", "0"},
        {"composite_z_global", "REAL", "1", "-", "0"},
        {"confidence", "REAL", "1", "-", "0"},
        {"fuel_raw", "REAL", "1", "-", "0"},
        {"fuel_smoothed", "REAL", "1", "-", "0"}}},
      {"baseline_curve",
       {{"hour_of_day", "INTEGER", "1", "-", "1"},
        {"fuel_median", "REAL", "1", "-", "0"},
        {"computed_at", "INTEGER", "1", "-", "0"}}},
      {"daily_burden",
       {{"date_local", "TEXT", "1", "-", "1"},
        {"burden", "REAL", "1", "-", "0"},
        {"active_minutes", "INTEGER", "1", "-", "0"},
        {"computed_at", "INTEGER", "1", "-", "0"}}},
      {"settings",
       {{"key", "TEXT", "1", "-", "1"},
        {"value", "TEXT", "1", "-", "0"},
        {"updated_at_utc", "INTEGER", "1", "-", "0"}}},
      {"sync_outbox",
       {{"id", "TEXT", "1", "-", "1"},
        {"entity_type", "TEXT", "1", "-", "0"},
        {"entity_id", "TEXT", "1", "-", "0"},
        {"payload_json", "TEXT", "1", "-", "0"},
        {"created_at_utc", "INTEGER", "1", "-", "0"},
        {"attempt_count", "INTEGER", "1", "0", "0"},
        {"last_error", "TEXT", "0", "-", "0"}}},
      {"sync_state",
       {{"id", "INTEGER", "0", "-", "1"},
        {"last_success_at_utc", "INTEGER", "0", "-", "0"},
        {"last_attempt_at_utc", "INTEGER", "0", "-", "0"},
        {"consecutive_failures", "INTEGER", "1", "0", "0"},
        {"status", "TEXT", "1", "'never'", "0"}}},
      {"schema_migrations",
       {{"version", "INTEGER", "1", "-", "1"}, {"applied_at_utc", "INTEGER", "1", "-", "0"}}},
  };
  for (const auto& [table, cols] : expected) {
    EXPECT_EQ(columns_of(conn, table), cols) << table;
  }

  EXPECT_EQ(
      query_rows(conn, "SELECT name, seqno, cid FROM pragma_index_info('idx_features_active')"),
      (Rows{{"active", "0", "5"}, {"minute_start_utc", "1", "1"}}));
  EXPECT_EQ(query_one(conn,
                      "SELECT COUNT(*) FROM pragma_index_list('features') "
                      "WHERE \"unique\" = 1 AND origin = 'u'"),
            "1");
  // The outbox is read oldest first through an index on its age.
  EXPECT_EQ(
      query_rows(conn, "SELECT name, seqno, cid FROM pragma_index_info('idx_sync_outbox_created')"),
      (Rows{{"created_at_utc", "0", "4"}, {"id", "1", "0"}}));
  EXPECT_EQ(query_rows(conn, "SELECT * FROM schema_migrations"),
            (Rows{{"1", "1750000000"}, {"2", "1750000000"}}));
  EXPECT_EQ(query_rows(conn, "SELECT * FROM sync_state"),
            (Rows{{"1", "NULL", "NULL", "0", "never"}}));
  EXPECT_EQ(query_one(conn, "SELECT COUNT(*) FROM settings"), "9");
  EXPECT_EQ(query_one(conn, "PRAGMA foreign_keys"), "1");
  // The single-row rule of sync_state is enforced by the schema.
  EXPECT_NE(sqlite3_exec(conn.handle(), "INSERT INTO sync_state (id) VALUES (2)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
}

TEST_F(AppDbTest, ReopeningAddsNoVersionRowAndKeepsData) {
  {
    auto db = db::AppDb::open(dir.path(), clock);
    ASSERT_TRUE(db.has_value());
    auto locked = (*db)->lock();
    ASSERT_EQ(
        sqlite3_exec(locked->handle(), "INSERT INTO daily_burden VALUES ('2026-01-01', 1.5, 3, 7)",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
  }
  clock.set_utc(1'760'000'000);
  auto db = db::AppDb::open(dir.path(), clock);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  auto locked = (*db)->lock();
  EXPECT_EQ(query_rows(locked.conn(), "SELECT * FROM schema_migrations"),
            (Rows{{"1", "1750000000"}, {"2", "1750000000"}}));
  EXPECT_EQ(query_one(locked.conn(), "SELECT COUNT(*) FROM daily_burden"), "1");
}

// The schema as sqlite_master tells it, one row per table and index.
Rows schema_of(db::Connection& conn) {
  return query_rows(conn,
                    "SELECT type, name, tbl_name, COALESCE(sql, '-') FROM sqlite_master "
                    "ORDER BY name");
}

// A store that a build of schema version 1 wrote gains the outbox index at its
// next start, stamped as version 2, with its rows kept and nothing else of its
// schema changed; a later start adds nothing.
TEST_F(AppDbTest, AStoreOfVersionOneGainsTheOutboxIndexAtStart) {
  Rows before;
  {
    auto db = db::AppDb::open(dir.path(), clock);
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    auto locked = (*db)->lock();
    // What that build left: no index on the outbox's age, only version 1.
    ASSERT_TRUE(locked->execute_batch(
        "DROP INDEX idx_sync_outbox_created; DELETE FROM schema_migrations WHERE version = 2;"
        "INSERT INTO sync_outbox (id, entity_type, entity_id, payload_json, created_at_utc) "
        "VALUES ('o1', 'feature', 'f1', '{}', 7)"));
    before = schema_of(locked.conn());
  }
  for (const int64_t at : {1'760'000'000, 1'770'000'000}) {
    clock.set_utc(at);
    auto db = db::AppDb::open(dir.path(), clock);
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    auto locked = (*db)->lock();
    Rows after = schema_of(locked.conn());
    const std::vector<std::string> index = {
        "index", "idx_sync_outbox_created", "sync_outbox",
        "CREATE INDEX idx_sync_outbox_created ON sync_outbox(created_at_utc, id)"};
    EXPECT_EQ(std::erase(after, index), 1u) << "the index is there";
    EXPECT_EQ(after, before) << "nothing else changed";
    EXPECT_EQ(query_rows(locked.conn(), "SELECT * FROM schema_migrations ORDER BY version"),
              (Rows{{"1", "1750000000"}, {"2", "1760000000"}}));
    EXPECT_EQ(query_rows(locked.conn(), "SELECT id FROM sync_outbox"), (Rows{{"o1"}}));
  }
}

TEST_F(AppDbTest, LegacyFeaturesTableGetsItsMissingColumnAndIsStamped) {
  auto file = dir / "legacy.db";
  auto conn = raw_connection(file, clock);
  ASSERT_TRUE(
      conn.execute_batch("CREATE TABLE features (id TEXT PRIMARY KEY, "
                         "minute_start_utc INTEGER NOT NULL UNIQUE, active INTEGER);"
                         "INSERT INTO features VALUES ('x', 60, 1);"));
  auto r = db::migrate(conn);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(query_rows(conn, "SELECT name, type FROM pragma_table_info('features')"),
            (Rows{{"id", "TEXT"},
                  {"minute_start_utc", "INTEGER"},
                  {"active", "INTEGER"},
                  {"median_iki", "REAL"}}));
  EXPECT_EQ(query_rows(conn, "SELECT version FROM schema_migrations"), (Rows{{"1"}, {"2"}}));
  // Nothing else is created around an existing features table (no outbox, so no
  // index on its age either).
  EXPECT_EQ(query_one(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), "2");
  EXPECT_EQ(query_rows(conn, "SELECT id, median_iki FROM features"), (Rows{{"x", "NULL"}}));
}

// A stamped database whose features table lacks the late column (written by a
// build before it) gets the column on the next start, keeping its rows; a second
// start adds nothing.
TEST_F(AppDbTest, StampedDatabaseMissingTheLateColumnGetsItOnOpen) {
  auto file = dir / "stamped.db";
  {
    auto conn = raw_connection(file, clock);
    ASSERT_TRUE(
        conn.execute_batch("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL,"
                           " applied_at_utc INTEGER NOT NULL);"
                           "INSERT INTO schema_migrations VALUES (1, 5);"
                           "CREATE TABLE features (id TEXT PRIMARY KEY, minute_start_utc INTEGER);"
                           "INSERT INTO features VALUES ('x', 60);"));
  }
  for (int start = 0; start < 2; ++start) {
    auto conn = raw_connection(file, clock);
    auto r = db::migrate(conn);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(query_rows(conn, "SELECT name FROM pragma_table_info('features')"),
              (Rows{{"id"}, {"minute_start_utc"}, {"median_iki"}}));
    EXPECT_EQ(query_rows(conn, "SELECT * FROM schema_migrations"),
              (Rows{{"1", "5"}, {"2", "1750000000"}}));
    EXPECT_EQ(query_rows(conn, "SELECT id, median_iki FROM features"), (Rows{{"x", "NULL"}}));
  }
}

// Version 2 is taken as it is: nothing is migrated.
TEST_F(AppDbTest, AStoreOfThisVersionIsLeftUntouched) {
  const auto file = dir / "v2.db";
  auto conn = raw_connection(file, clock);
  ASSERT_TRUE(
      conn.execute_batch("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL, "
                         "applied_at_utc INTEGER NOT NULL); INSERT INTO schema_migrations VALUES "
                         "(2, 5);"
                         "CREATE TABLE features (id TEXT, median_iki REAL, extra TEXT);"
                         "CREATE TABLE sync_outbox (id TEXT, created_at_utc INTEGER);"));
  auto r = db::migrate(conn);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(query_one(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), "3");
  EXPECT_EQ(query_one(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"), "0");
  EXPECT_EQ(query_one(conn, "SELECT COUNT(*) FROM pragma_table_info('features')"), "3");
  EXPECT_EQ(query_rows(conn, "SELECT * FROM schema_migrations"), (Rows{{"2", "5"}}));
}

// A store a newer build wrote (a migration this one does not know, a new NOT NULL
// column) would take no insert: it is refused before anything of it changes, its
// journal mode included, and its bytes stay as they were.
TEST_F(AppDbTest, AStoreOfANewerVersionIsRefusedUntouched) {
  for (const char* version : {"3", "99"}) {
    SCOPED_TRACE(version);
    testsupport::ScratchDir other;
    const auto file = other / "brimcast.db";
    {
      auto db = db::AppDb::open(other.path(), clock);
      ASSERT_TRUE(db.has_value());
      auto locked = (*db)->lock();
      ASSERT_TRUE(locked->execute_batch(std::string("INSERT INTO schema_migrations VALUES (") +
                                        version + ", 6); PRAGMA journal_mode = DELETE;"));
    }
    const std::string before = read_file(file);
    auto db = db::AppDb::open(other.path(), clock);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().to_string(),
              std::string("brimcast.db was written by a newer version of Brimcast (schema "
                          "version ") +
                  version + "); this version knows up to 2. Update Brimcast to open it.");
    EXPECT_EQ(read_file(file), before);
    auto conn = raw_connection(file, clock);
    EXPECT_EQ(db::migrate(conn).error().to_string(), db.error().to_string())
        << "migrate refuses it too";
  }
}

// Other programs read the store while it runs (a database browser keeps a read
// transaction open): in WAL mode their readers never hold its commits off. A store
// an older build left in rollback-journal mode is switched at its next start.
TEST_F(AppDbTest, TheStoreRunsInWalModeSoReadersNeverHoldWritesOff) {
  const auto file = dir / "brimcast.db";
  {
    auto conn = raw_connection(file, clock);
    ASSERT_TRUE(conn.execute_batch("PRAGMA journal_mode = DELETE; CREATE TABLE t (x)"));
  }
  auto db = db::AppDb::open(dir.path(), clock);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  {
    auto locked = (*db)->lock();
    EXPECT_EQ(query_one(locked.conn(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_one(locked.conn(), "PRAGMA synchronous"), "1") << "NORMAL";
  }
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM settings;", nullptr, nullptr, nullptr),
      SQLITE_OK);
  EXPECT_TRUE(repos::settings::set_setting(**db, "founder.email", "a@b.c").has_value());
  sqlite3_close(reader);
}

TEST_F(AppDbTest, FailureHalfWayThroughTheScriptLeavesNothingStamped) {
  auto file = dir / "brimcast.db";
  {
    // A stray table that the version-1 script wants to create makes it fail late.
    auto conn = raw_connection(file, clock);
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE sync_outbox (x INTEGER)"));
  }
  auto db = db::AppDb::open(dir.path(), clock);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().kind, db::DbErrorKind::kEngine);
  EXPECT_NE(db.error().to_string().find("sync_outbox"), std::string::npos)
      << db.error().to_string();

  auto conn = raw_connection(file, clock);
  EXPECT_EQ(query_one(conn, "SELECT COUNT(*) FROM schema_migrations"), "0");
  EXPECT_EQ(query_rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (Rows{{"schema_migrations"}, {"sync_outbox"}}));
}

TEST_F(AppDbTest, NonSqliteFileFailsAndIsLeftUntouched) {
  auto file = dir / "brimcast.db";
  const std::string garbage =
      "this is certainly not a database, just some text\n" + std::string(4096, 'x');
  { std::ofstream(file, std::ios::binary) << garbage; }
  auto db = db::AppDb::open(dir.path(), clock);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().kind, db::DbErrorKind::kEngine);
  EXPECT_EQ(db.error().primary_code, SQLITE_NOTADB);
  EXPECT_EQ(db.error().to_string(), "file is not a database");
  EXPECT_EQ(read_file(file), garbage);
}

TEST_F(AppDbTest, FolderThatCannotBeCreatedIsACannotOpenError) {
  // A regular file where a parent folder must be.
  { std::ofstream(dir / "blocker") << "x"; }
  auto db = db::AppDb::open(dir / "blocker" / "data", clock);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().kind, db::DbErrorKind::kEngine);
  EXPECT_EQ(db.error().primary_code, SQLITE_CANTOPEN);
  EXPECT_EQ(db.error().extended_code, SQLITE_CANTOPEN);
  EXPECT_FALSE(db.error().to_string().empty());
  EXPECT_EQ(read_file(dir / "blocker"), "x");
}

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process as an account that is not root — the user
// nobody when this test runs as root, who can write anywhere — and returns
// "uid {the child's effective uid}: " followed by what `body` answered.
std::string as_unprivileged_user(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return "no pipe";
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string answer;
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      answer = "could not leave root";
    } else {
      answer = "uid " + std::to_string(::geteuid()) + ": " + body();
    }
    for (size_t done = 0; done < answer.size();) {
      const ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return answer;
}

// SQLite would open a store its user cannot write read-only and lose every
// minute: the open refuses it and leaves it as it is. Tried as a user that is
// not root (root writes anywhere); a writable store opens and takes a write.
TEST_F(AppDbTest, AStoreItsUserCannotWriteIsRefused) {
  const bool root = ::geteuid() == 0;
  const uid_t user = root ? kNobody : ::geteuid();
  const auto folder = dir / "store";
  const auto file = folder / "brimcast.db";
  const std::string refused = "the store " + file.string() + " cannot be written: ";
  struct Case {
    const char* what;
    int folder_mode;
    int store_mode;  // 0: no store yet
    std::string want;
  };
  const Case cases[] = {
      {"a read-only store", 0700, 0400, refused + "Permission denied"},
      {"a read-only folder with the store", 0500, 0600,
       refused + "its folder " + folder.string() + ": Permission denied"},
      {"a read-only folder without a store", 0500, 0,
       refused + "its folder " + folder.string() + ": Permission denied"},
      {"a writable store", 0700, 0600, "opened and written"},
  };
  if (root) {
    // Only the folder below is the user's; the user must reach it.
    std::filesystem::permissions(dir.path(), static_cast<std::filesystem::perms>(0711));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    if (c.store_mode != 0) {
      ASSERT_TRUE(db::AppDb::open(folder, clock).has_value());
      ASSERT_EQ(::chown(file.c_str(), user, user), 0);
      std::filesystem::permissions(file, static_cast<std::filesystem::perms>(c.store_mode));
    }
    ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
    std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(c.folder_mode));
    const std::string before = c.store_mode != 0 ? read_file(file) : "";

    const std::string answer = as_unprivileged_user([&]() -> std::string {
      auto db = db::AppDb::open(folder, clock);
      if (!db) {
        return db.error().to_string();
      }
      auto written = repos::settings::set_setting(**db, "founder.email", "a@b.c");
      return written ? "opened and written" : "opened, not written: " + written.error().to_string();
    });
    EXPECT_EQ(answer, "uid " + std::to_string(user) + ": " + c.want);
    EXPECT_NE(answer.rfind("uid 0:", 0), 0u) << "tried as root, who can write anywhere";
    if (c.want.rfind(refused, 0) == 0) {
      EXPECT_EQ(std::filesystem::exists(file), c.store_mode != 0) << "no store is made";
      if (c.store_mode != 0) {
        EXPECT_EQ(read_file(file), before) << "the store is left as it is";
      }
    }
  }
}

// The store is the user's typing rhythm: private to them whatever the umask, and
// SQLite gives the journal and the WAL the database file's modes.
TEST_F(AppDbTest, ANewStoreIsPrivateWithItsJournalAndWal) {
  testsupport::ScopedUmask umask(022);
  const auto folder = dir / "share" / "com.brimcast.desktop";
  auto db = db::AppDb::open(folder, clock);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  EXPECT_EQ(testsupport::mode_of(folder), 0700);
  // A base folder the store has to make on the way is the user's alone too.
  EXPECT_EQ(testsupport::mode_of(dir / "share"), 0700);
  EXPECT_EQ(testsupport::mode_of(folder / "brimcast.db"), 0600);

  auto locked = (*db)->lock();
  ASSERT_TRUE(
      locked->execute_batch("PRAGMA journal_mode = PERSIST; "
                            "INSERT INTO settings VALUES ('k', 'v', 1);"));
  EXPECT_EQ(testsupport::mode_of(folder / "brimcast.db-journal"), 0600);
  ASSERT_TRUE(
      locked->execute_batch("PRAGMA journal_mode = WAL; "
                            "INSERT INTO settings VALUES ('k2', 'v', 1);"));
  EXPECT_EQ(testsupport::mode_of(folder / "brimcast.db-wal"), 0600);
  EXPECT_EQ(testsupport::mode_of(folder / "brimcast.db-shm"), 0600);
}

TEST_F(AppDbTest, WhatAnOlderBuildLeftOpenIsNarrowedAndKept) {
  const auto folder = dir / "com.brimcast.desktop";
  {
    auto db = db::AppDb::open(folder, clock);
    ASSERT_TRUE(db.has_value());
    auto locked = (*db)->lock();
    ASSERT_TRUE(locked->execute_batch("INSERT INTO settings VALUES ('kept', 'yes', 1);"));
  }
  std::ofstream(folder / "brimcast.db-journal") << "";
  for (auto [path, mode] : {std::pair{folder, 0755}, std::pair{folder / "brimcast.db", 0644},
                            std::pair{folder / "brimcast.db-journal", 0644}}) {
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode),
                                 std::filesystem::perm_options::replace);
  }
  std::ofstream(folder / "notes.txt") << "not the store's";
  std::filesystem::permissions(folder / "notes.txt", static_cast<std::filesystem::perms>(0644),
                               std::filesystem::perm_options::replace);

  testsupport::LogCapture log("db");
  db::keep_store_private(folder);
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
  EXPECT_EQ(testsupport::mode_of(folder), 0700);
  EXPECT_EQ(testsupport::mode_of(folder / "brimcast.db"), 0600);
  EXPECT_EQ(testsupport::mode_of(folder / "brimcast.db-journal"), 0600);
  EXPECT_EQ(testsupport::mode_of(folder / "notes.txt"), 0644) << "only the store's files";

  auto db = db::AppDb::open(folder, clock);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  auto locked = (*db)->lock();
  EXPECT_EQ(query_one(locked.conn(), "SELECT value FROM settings WHERE key = 'kept'"), "yes");
}

TEST_F(AppDbTest, AStoreFolderOfAnotherUserIsLeftAloneWithOneWarning) {
  const auto folder = dir / "com.brimcast.desktop";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0755),
                               std::filesystem::perm_options::replace);
  testsupport::LogCapture log("db");
  db::keep_store_private(folder, ::geteuid() + 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[warning] could not make " + folder.string() +
                                                  " private: owned by another user"});
  EXPECT_EQ(testsupport::mode_of(folder), 0755);
  EXPECT_TRUE(db::AppDb::open(folder, clock).has_value()) << "start-up goes on";
}

TEST(DbErrorTest, DisplayTexts) {
  EXPECT_EQ(db::DbError::no_row().to_string(), "Query returned no rows");
  EXPECT_EQ(db::DbError::invalid_key("no default for setting key: a.b").to_string(),
            "Invalid parameter name: no default for setting key: a.b");
  EXPECT_EQ(db::DbError::conversion("bad number").to_string(), "bad number");
  EXPECT_EQ(db::DbError::engine(SQLITE_CONSTRAINT_UNIQUE, std::nullopt).to_string(),
            sqlite3_errstr(SQLITE_CONSTRAINT_UNIQUE));
  auto e = db::DbError::engine(SQLITE_CONSTRAINT_UNIQUE, std::string("UNIQUE failed"));
  EXPECT_EQ(e.primary_code, SQLITE_CONSTRAINT);
  EXPECT_EQ(e.to_string(), "UNIQUE failed");
  EXPECT_EQ(db::DbError::column_type(2, "status", "Null").to_string(),
            "Invalid column type Null at index: 2, name: status");
}

TEST_F(AppDbTest, TransactionRollsBackUnlessCommitted) {
  auto conn = raw_connection(dir / "t.db", clock);
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (v INTEGER)"));
  {
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE(conn.execute_batch("INSERT INTO t VALUES (1)"));
  }
  EXPECT_EQ(query_one(conn, "SELECT COUNT(*) FROM t"), "0");
  {
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(conn.execute_batch("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(query_one(conn, "SELECT v FROM t"), "2");
}

TEST_F(AppDbTest, RowReadersCheckTheStoredType) {
  auto conn = raw_connection(dir / "t.db", clock);
  auto stmt = conn.prepare("SELECT 1, 2.5, 'x', NULL, 5000000000");
  ASSERT_TRUE(stmt.has_value());
  auto row = stmt->next();
  ASSERT_TRUE(row.has_value() && row->has_value());
  const db::Row& r = **row;
  EXPECT_EQ(*r.get_int64(0), 1);
  EXPECT_DOUBLE_EQ(*r.get_double(0), 1.0);
  EXPECT_DOUBLE_EQ(*r.get_double(1), 2.5);
  EXPECT_EQ(*r.get_text(2), "x");
  EXPECT_FALSE(r.get_optional_text(3)->has_value());
  EXPECT_EQ(r.get_text(0).error().kind, db::DbErrorKind::kColumnType);
  EXPECT_EQ(r.get_int64(1).error().kind, db::DbErrorKind::kColumnType);
  EXPECT_EQ(r.get_text(3).error().to_string(), "Invalid column type Null at index: 3, name: NULL");
  EXPECT_EQ(r.get_int32(4).error().kind, db::DbErrorKind::kOutOfRange);
  EXPECT_EQ(*r.get_int64(4), 5'000'000'000);
}

}  // namespace

namespace {

// What follow_path does with whatever stands at the store's path: nothing for the
// file open; the store written back, with every row, when the file or its folder
// is gone; and when another file stands there, that file kept as it is beside it.
TEST_F(AppDbTest, TheStoreFollowsItsPath) {
  const auto folder = dir / "com.brimcast.desktop";
  const auto file = folder / "brimcast.db";
  struct Case {
    const char* what;
    std::function<void()> change;
    db::PathFollowed::Kind want;
  };
  const std::string other = "another program's file, not a store";
  const Case cases[] = {
      {"nothing changed", [] {}, db::PathFollowed::Kind::kSame},
      {"the file deleted", [&] { std::filesystem::remove(file); },
       db::PathFollowed::Kind::kRestored},
      {"the folder deleted", [&] { std::filesystem::remove_all(folder); },
       db::PathFollowed::Kind::kRestored},
      {"another file renamed over it",
       [&] {
         std::ofstream(dir / "other") << other;
         std::filesystem::rename(dir / "other", file);
       },
       db::PathFollowed::Kind::kReplaced},
  };
  auto db = db::AppDb::open(folder, clock);
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  int rows = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock.set_utc(clock.now_utc() + 1);
    ASSERT_TRUE(repos::settings::set_setting(**db, "row." + std::to_string(++rows), "kept"));
    c.change();
    auto followed = (*db)->follow_path();
    ASSERT_TRUE(followed.has_value()) << followed.error().to_string();
    EXPECT_EQ(followed->kind, c.want);
    if (c.want == db::PathFollowed::Kind::kReplaced) {
      EXPECT_EQ(followed->kept_as, folder / "brimcast.db.replaced-20250615T150644Z");
      EXPECT_EQ(read_file(followed->kept_as), other);
    }
    EXPECT_EQ(testsupport::mode_of(folder), 0700);
    EXPECT_EQ(testsupport::mode_of(file), 0600);
    // The store at the path is the one open: what it holds, and what it takes now.
    ASSERT_TRUE(repos::settings::set_setting(**db, "after", c.what));
    auto conn = raw_connection(file, clock);
    EXPECT_EQ(query_one(conn, "SELECT COUNT(*) FROM settings WHERE key LIKE 'row.%'"),
              std::to_string(rows));
    EXPECT_EQ(query_one(conn, "SELECT value FROM settings WHERE key = 'after'"), c.what);
    EXPECT_EQ(query_one(conn, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ((*db)->follow_path()->kind, db::PathFollowed::Kind::kSame) << "followed once";
  }
}

// A data folder or a store of another account is neither opened nor added to.
// Root owns what it makes, so the other account here is the user nobody.
TEST_F(AppDbTest, AFolderOrStoreOfAnotherAccountIsRefused) {
  const auto folder = dir / "com.brimcast.desktop";
  const auto file = folder / "brimcast.db";
  struct Case {
    const char* what;
    std::filesystem::path foreign;
    std::string want;
  };
  const Case cases[] = {
      {"the folder", folder,
       "the data folder " + folder.string() +
           " belongs to another account (nobody); Brimcast "
           "uses only a data folder of your own"},
      {"the store", file,
       "the store " + file.string() +
           " belongs to another account (nobody); Brimcast uses only "
           "a store of your own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(db::AppDb::open(folder, clock).has_value());
    const std::string before = read_file(file);
    const auto listing = [&] {
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const auto names = listing();
    if (::geteuid() != 0) {
      GTEST_SKIP() << "making a file of another account needs root";
    }
    ASSERT_EQ(::chown(c.foreign.c_str(), kNobody, kNobody), 0);
    auto db = db::AppDb::open(folder, clock);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().to_string(), c.want);
    EXPECT_EQ(db::refuse_foreign_store(folder).error().to_string(), c.want);
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(listing(), names) << "nothing made in it";
  }
}

}  // namespace
