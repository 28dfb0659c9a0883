#include "commands/export/export.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <latch>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "commands/table.h"
#include "lib.h"
#include "shell/testing/test_app.h"
#include "support/app_env.h"
#include "support/fake_clock.h"
#include "support/minute_rows.h"

namespace {

namespace fs = std::filesystem;
using commands::exports::ExportOptions;
using commands::exports::ExportResult;

// 2026-06-13 18:00:00 UTC.
constexpr int64_t kInstant = 1'781'373'600;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t u32(const std::string& b, std::size_t at) {
  return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}

// One entry of the central directory, as a listing tool reports it.
struct CentralEntry {
  std::string name;
  int host = -1;  // high byte of "version made by": 0 MS-DOS, 3 Unix
  int method = -1;
  uint16_t dos_time = 0xffff;
  uint16_t dos_date = 0xffff;
  uint32_t external_attributes = 0xffffffff;
  uint16_t extra_length = 0xffff;
  uint32_t local_header_offset = 0;
};

struct Listing {
  std::vector<CentralEntry> entries;
  uint16_t comment_length = 0xffff;
  bool zip64 = false;
};

Listing list_archive(const std::string& bytes) {
  Listing out;
  const std::size_t eocd = bytes.size() - 22;  // no archive comment: the record is last
  EXPECT_EQ(u32(bytes, eocd), 0x06054b50u);
  out.comment_length = u16(bytes, eocd + 20);
  out.zip64 = bytes.find("PK\x06\x06") != std::string::npos;
  const uint16_t count = u16(bytes, eocd + 10);
  std::size_t at = u32(bytes, eocd + 16);
  for (uint16_t i = 0; i < count; ++i) {
    EXPECT_EQ(u32(bytes, at), 0x02014b50u);
    CentralEntry e;
    e.host = static_cast<unsigned char>(bytes[at + 5]);
    e.method = u16(bytes, at + 10);
    e.dos_time = u16(bytes, at + 12);
    e.dos_date = u16(bytes, at + 14);
    const uint16_t name_length = u16(bytes, at + 28);
    e.extra_length = u16(bytes, at + 30);
    const uint16_t comment_length = u16(bytes, at + 32);
    e.external_attributes = u32(bytes, at + 38);
    e.local_header_offset = u32(bytes, at + 42);
    e.name = bytes.substr(at + 46, name_length);
    out.entries.push_back(e);
    at += 46 + name_length + e.extra_length + comment_length;
  }
  return out;
}

// The data of one entry, read back with libzip.
std::string entry_data(const fs::path& archive, const char* name) {
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (za == nullptr) {
    ADD_FAILURE() << "cannot open " << archive;
    return {};
  }
  std::string data;
  if (zip_file_t* f = zip_fopen(za, name, 0)) {
    char buf[8192];
    zip_int64_t n = 0;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
      data.append(buf, static_cast<std::size_t>(n));
    }
    zip_fclose(f);
  } else {
    ADD_FAILURE() << "no entry " << name;
  }
  zip_discard(za);
  return data;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    out.insert(e.path().filename().string());
  }
  return out;
}

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    downloads_ = dirs_.home / "Downloads";
    fs::create_directories(downloads_);
    auto opened = db::AppDb::open(dirs_.data / "com.brimcast.desktop", clock_);
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_ = *opened;
    options_.app_version = "0.1.1";
  }

  void seed(int minutes) {
    auto conn = db_->lock();
    testsupport::exec_sql(*conn, "BEGIN");
    for (int i = 0; i < minutes; ++i) {
      testsupport::MinuteSpec m;
      m.minute = kInstant - 3600 + i * 60;
      m.values = {0.05, 180000, 0.4, 1.5, 0.0, 0.25};
      testsupport::insert_feature_row(*conn, m);
      if (i % 2 == 0) {
        testsupport::insert_composite_row(*conn, testsupport::fuel_row(m.minute, 40, 45));
      }
    }
    testsupport::exec_sql(
        *conn,
        "INSERT INTO baseline_curve VALUES (9, 55.0, 0); "
        "INSERT INTO sync_outbox (id, entity_type, entity_id, payload_json, created_at_utc) "
        "VALUES ('a', 'feature', '1', '{}', 1), ('b', 'feature', '2', '{}', 2), "
        "('c', 'feature', '3', '{}', 3);");
    testsupport::exec_sql(*conn, "COMMIT");
  }

  util::Result<ExportResult, std::string> run_export() {
    return commands::exports::export_database_archive(*db_, downloads_, options_);
  }

  testsupport::IsolatedUserDirs dirs_;
  testsupport::FakeClock clock_{kInstant};
  fs::path downloads_;
  std::shared_ptr<db::AppDb> db_;
  ExportOptions options_;
};

TEST_F(Export, ArchiveHoldsThreeFixedEntries) {
  seed(30);
  auto result = run_export();
  ASSERT_TRUE(result) << result.error();
  const fs::path archive = downloads_ / result->filename;
  EXPECT_EQ(result->path, archive.string());
  EXPECT_EQ(names_in(downloads_), std::set<std::string>{result->filename});
  const std::string bytes = read_file(archive);
  EXPECT_EQ(result->bytes, bytes.size());
  EXPECT_EQ(result->exported_at_utc, kInstant);
  struct stat st {};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const Listing listing = list_archive(bytes);
  EXPECT_EQ(listing.comment_length, 0);
  EXPECT_FALSE(listing.zip64);
  ASSERT_EQ(listing.entries.size(), 3u);
  const char* names[] = {"brimcast.sqlite", "manifest.json", "README.txt"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& e = listing.entries[i];
    EXPECT_EQ(e.name, names[i]);
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.dos_date, 0x0021) << e.name;
    EXPECT_EQ(e.dos_time, 0) << e.name;
    EXPECT_EQ(e.host, 0) << e.name;  // MS-DOS: no Unix permissions
    EXPECT_EQ(e.external_attributes, 0u) << e.name;
    EXPECT_EQ(e.extra_length, 0) << e.name;  // no time stamps or owners of the source files
  }
}

TEST_F(Export, ManifestAndReadmeBytes) {
  seed(4);
  auto result = run_export();
  ASSERT_TRUE(result) << result.error();
  const fs::path archive = downloads_ / result->filename;
  EXPECT_EQ(entry_data(archive, "manifest.json"),
            "{\n"
            "  \"exportedAtUtc\": 1781373600,\n"
            "  \"appVersion\": \"0.1.1\",\n"
            "  \"format\": \"sqlite-snapshot-zip-v1\",\n"
            "  \"files\": [\n"
            "    \"brimcast.sqlite\",\n"
            "    \"manifest.json\",\n"
            "    \"README.txt\"\n"
            "  ],\n"
            "  \"rowCounts\": {\n"
            "    \"features\": 4,\n"
            "    \"composite\": 2,\n"
            "    \"baseline\": 0,\n"
            "    \"baselineCurve\": 1,\n"
            "    \"baselineGlobal\": 0,\n"
            "    \"dailyBurden\": 0,\n"
            "    \"syncOutbox\": 3\n"
            "  },\n"
            "  \"privacyNote\": \"Brimcast exports behavioral timing aggregates and local app "
            "state, not typed content or work content.\"\n"
            "}");
  const std::string readme = entry_data(archive, "README.txt");
  EXPECT_EQ(readme.size(), 343u);
  EXPECT_EQ(readme, commands::exports::kReadme);
  EXPECT_EQ(readme.back(), '\n');
}

TEST_F(Export, SnapshotMatchesRowCounts) {
  seed(12);
  auto result = run_export();
  ASSERT_TRUE(result) << result.error();
  const fs::path copy = dirs_.root.path() / "copy.sqlite";
  {
    std::ofstream out(copy, std::ios::binary);
    out << entry_data(downloads_ / result->filename, "brimcast.sqlite");
  }
  auto conn = db::Connection::open(copy.string(), clock_);
  ASSERT_TRUE(conn) << conn.error().to_string();
  const auto& c = result->row_counts;
  const std::pair<const char*, int64_t> expected[] = {{"features", c.features},
                                                      {"composite", c.composite},
                                                      {"baseline", c.baseline},
                                                      {"baseline_curve", c.baseline_curve},
                                                      {"baseline_global", c.baseline_global},
                                                      {"daily_burden", c.daily_burden},
                                                      {"sync_outbox", c.sync_outbox}};
  for (const auto& [table, count] : expected) {
    auto n = commands::exports::table_count(*conn, table);
    ASSERT_TRUE(n) << table;
    EXPECT_EQ(*n, count) << table;
  }
  EXPECT_EQ(c.features, 12);
  EXPECT_EQ(c.daily_burden, 0);
  // The whole main schema came along, settings included.
  auto n = commands::exports::table_count(*conn, "settings");
  ASSERT_TRUE(n);
  EXPECT_GT(*n, 0);
}

// Another program that writes the store while the export runs: its row lands
// between the export's statements, and the manifest still counts what the
// archive's database holds. The snapshot opens alone, in rollback-journal mode.
TEST_F(Export, RowCountsAreThoseOfTheSnapshotWhileAnotherProgramWrites) {
  seed(4);
  auto outside =
      db::Connection::open((dirs_.data / "com.brimcast.desktop/brimcast.db").string(), clock_);
  ASSERT_TRUE(outside) << outside.error().to_string();
  struct Writer {
    db::Connection* conn;
    int64_t next_minute = kInstant;
    int writes = 0;
  } writer{&*outside};
  // Every statement the export's own connection starts lets the other program
  // add a minute first.
  auto on_statement = [](unsigned, void* ctx, void*, void*) -> int {
    auto* w = static_cast<Writer*>(ctx);
    testsupport::MinuteSpec m;
    m.minute = w->next_minute;
    w->next_minute += 60;
    m.values = {0.05, 180000, 0.4, 1.5, 0.0, 0.25};
    testsupport::insert_feature_row(*w->conn, m);
    ++w->writes;
    return 0;
  };
  {
    auto conn = db_->lock();
    sqlite3_trace_v2(conn->handle(), SQLITE_TRACE_STMT, on_statement, &writer);
  }
  auto result = run_export();
  {
    auto conn = db_->lock();
    sqlite3_trace_v2(conn->handle(), 0, nullptr, nullptr);
  }
  ASSERT_TRUE(result) << result.error();
  ASSERT_GT(writer.writes, 0);

  const fs::path archive = downloads_ / result->filename;
  std::set<std::string> names;
  for (const auto& e : list_archive(read_file(archive)).entries) {
    names.insert(e.name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"brimcast.sqlite", "manifest.json", "README.txt"}));
  const std::string bytes = entry_data(archive, "brimcast.sqlite");
  ASSERT_GT(bytes.size(), 100u);
  // File format write and read versions: 1 is the rollback journal, 2 is WAL.
  EXPECT_EQ(bytes[18], 1);
  EXPECT_EQ(bytes[19], 1);

  const fs::path copy = dirs_.root.path() / "copy.sqlite";
  {
    std::ofstream out(copy, std::ios::binary);
    out << bytes;
  }
  auto conn = db::Connection::open(copy.string(), clock_);
  ASSERT_TRUE(conn) << conn.error().to_string();
  auto features = commands::exports::table_count(*conn, "features");
  ASSERT_TRUE(features);
  EXPECT_EQ(*features, result->row_counts.features);
  EXPECT_GT(result->row_counts.features, 4);
}

TEST_F(Export, NameIsTheUtcInstantInEveryZone) {
  const std::regex name("brimcast-export-20260613-180000-[0-9a-f]{8}\\.zip");
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  for (const char* tz :
       {"UTC", "America/Los_Angeles", "Asia/Kolkata", "Pacific/Kiritimati", "Europe/Dublin"}) {
    setenv("TZ", tz, 1);
    tzset();
    auto result = run_export();
    ASSERT_TRUE(result) << tz << ": " << result.error();
    EXPECT_TRUE(std::regex_match(result->filename, name)) << tz << ": " << result->filename;
    // The entries' fixed stamp does not move with the zone either.
    for (const auto& e : list_archive(read_file(downloads_ / result->filename)).entries) {
      EXPECT_EQ(e.dos_date, 0x0021) << tz;
      EXPECT_EQ(e.dos_time, 0) << tz;
    }
  }
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(Export, TwoExportsInOneSecondGetTwoNames) {
  auto first = run_export();
  auto second = run_export();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->filename, second->filename);
  EXPECT_EQ(names_in(downloads_), (std::set<std::string>{first->filename, second->filename}));
}

// One export's sweep of abandoned work folders must never take the folder of
// another that has just made it: exports started together all succeed.
TEST_F(Export, ExportsStartedTogetherAllSucceed) {
  seed(3);
  constexpr int kThreads = 32;
  constexpr int kEach = 10;
  std::latch start(kThreads);
  std::mutex mutex;
  std::vector<std::string> failures;
  std::set<std::string> names;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        auto result = run_export();
        std::lock_guard lock(mutex);
        if (result) {
          names.insert(result->filename);
        } else {
          failures.push_back(result.error());
        }
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(names.size() + failures.size(), size_t{kThreads * kEach});
  EXPECT_EQ(names_in(downloads_), names) << "every archive there, no work folder left";
}

TEST_F(Export, BlockedDownloadsLeavesNothing) {
  fs::remove(downloads_);
  { std::ofstream(downloads_) << "not a folder"; }
  auto result = run_export();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "create export work dir: Not a directory");
  EXPECT_EQ(names_in(dirs_.home), std::set<std::string>{"Downloads"});
  EXPECT_EQ(read_file(downloads_), "not a folder");
}

TEST_F(Export, FailedWriteLeavesNoArchiveAndNoWorkFolder) {
  seed(30);
  auto full = run_export();
  ASSERT_TRUE(full) << full.error();
  const auto entries = list_archive(read_file(downloads_ / full->filename)).entries;
  ASSERT_EQ(entries.size(), 3u);
  fs::remove(downloads_ / full->filename);
  struct Case {
    uint64_t fail_after;
    const char* error_start;
  } cases[] = {
      {0, "write zip file brimcast.sqlite: "},
      {entries[0].local_header_offset + 100, "write zip file brimcast.sqlite: "},
      {entries[1].local_header_offset + 10, "write zip file manifest.json: "},
      {entries[2].local_header_offset + 50, "write zip file README.txt: "},
      {full->bytes - 40, "finish zip: "},  // inside the central directory
  };
  for (const auto& c : cases) {
    options_.zip.fail_after_bytes = c.fail_after;
    auto result = run_export();
    ASSERT_FALSE(result) << c.fail_after;
    EXPECT_EQ(result.error().rfind(c.error_start, 0), 0u) << result.error();
    EXPECT_NE(result.error().find("No space left on device"), std::string::npos) << result.error();
    EXPECT_TRUE(names_in(downloads_).empty()) << c.fail_after;
  }
}

// An export told to give up — while it waits for the store, or part-way through
// its archive — fails as interrupted and leaves nothing in Downloads: no archive,
// no work folder with its copy of the store.
TEST_F(Export, ACancelledExportLeavesNothingBehind) {
  seed(30);
  {
    auto cancel = std::make_shared<commands::exports::ExportCancel>();
    options_.cancel = cancel;
    util::Result<ExportResult, std::string> result = util::unexpected(std::string("not run"));
    std::thread exporting;
    {
      auto held = db_->lock();
      exporting = std::thread([&] { result = run_export(); });
      // Its work folder is made before it waits for the store.
      for (int i = 0; i < 2000 && names_in(downloads_).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ASSERT_FALSE(names_in(downloads_).empty());
      cancel->trigger();
    }
    exporting.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), commands::exports::kExportInterrupted);
    EXPECT_TRUE(names_in(downloads_).empty());
  }
  {
    auto cancel = std::make_shared<commands::exports::ExportCancel>();
    options_.cancel = cancel;
    int writes = 0;
    options_.zip.cancelled = [&] {
      if (++writes == 3)
        cancel->trigger();
      return cancel->triggered();
    };
    auto result = run_export();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), commands::exports::kExportInterrupted);
    EXPECT_EQ(writes, 3);
    EXPECT_TRUE(names_in(downloads_).empty());
    // Every later export gives up at once.
    options_.zip.cancelled = nullptr;
    auto later = run_export();
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error(), commands::exports::kExportInterrupted);
    EXPECT_TRUE(names_in(downloads_).empty());
  }
}

TEST_F(Export, ExistingFileIsNeverReplaced) {
  options_.short_id = [] { return std::string("deadbeef"); };
  const fs::path taken = downloads_ / "brimcast-export-20260613-180000-deadbeef.zip";
  { std::ofstream(taken) << "mine"; }
  auto result = run_export();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "create zip: File exists");
  EXPECT_EQ(read_file(taken), "mine");
  EXPECT_EQ(names_in(downloads_), std::set<std::string>{taken.filename().string()});
}

TEST_F(Export, LeftoversOfAKilledExportAreRemoved) {
  const fs::path abandoned = downloads_ / ".brimcast-export-20260101-000000-0badf00d.work";
  const fs::path running = downloads_ / ".brimcast-export-20260101-000001-00c0ffee.work";
  for (const auto& dir : {abandoned, running}) {
    fs::create_directories(dir);
    std::ofstream(dir / "archive.zip.partial") << "half an archive";
  }
  const fs::path unrelated = downloads_ / ".brimcast-export-notes.txt";
  { std::ofstream(unrelated) << "keep"; }
  // Another export still holds its folder.
  const int fd = ::open(running.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  auto result = run_export();
  ::close(fd);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(names_in(downloads_),
            (std::set<std::string>{result->filename, running.filename().string(),
                                   unrelated.filename().string()}));
}

TEST_F(Export, DownloadsPathThatIsNotUtf8) {
  const std::string odd = (dirs_.home /
                           "T\xe9l\xe9"
                           "chargements")
                              .string();
  fs::create_directories(odd);
  downloads_ = odd;
  auto result = run_export();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(fs::exists(fs::path(odd) / result->filename));
  EXPECT_NE(result->path.find("T\xEF\xBF\xBDl\xEF\xBF\xBD"
                              "chargements"),
            std::string::npos);
  EXPECT_FALSE(entry_data(fs::path(odd) / result->filename, "brimcast.sqlite").empty());
}

class ExportCommand : public Export {
 protected:
  void SetUp() override {
    Export::SetUp();
    app_.manage<db::AppDb>(db_);
    commands::install_dispatcher(
        app_, [](std::function<void()> task) { std::thread(std::move(task)).detach(); });
  }
  shell::testing::TestApp app_{brimcast::make_shell_config({})};
};

TEST_F(ExportCommand, AnswersWithTheResult) {
  seed(3);
  auto reply =
      app_.invoke("export_data", nlohmann::json::object(), "main", std::chrono::seconds(60));
  ASSERT_TRUE(reply.ok) << reply.error;
  const auto& v = reply.value;
  EXPECT_EQ(v["filename"].get<std::string>().rfind("brimcast-export-20260613-180000-", 0), 0u);
  EXPECT_EQ(v["path"], (downloads_ / v["filename"].get<std::string>()).string());
  EXPECT_EQ(v["rowCounts"]["features"], 3);
  EXPECT_EQ(v["exportedAtUtc"], kInstant);
  EXPECT_EQ(v["bytes"], fs::file_size(downloads_ / v["filename"].get<std::string>()));
}

TEST(ExportJson, KeysInOrder) {
  ExportResult r;
  r.path = "/home/u/Downloads/x.zip";
  r.filename = "x.zip";
  r.bytes = 10;
  r.exported_at_utc = kInstant;
  r.row_counts.features = 2;
  EXPECT_EQ(commands::exports::to_json(r).dump(),
            "{\"path\":\"/home/u/Downloads/x.zip\",\"filename\":\"x.zip\",\"bytes\":10,"
            "\"exportedAtUtc\":1781373600,\"rowCounts\":{\"features\":2,\"composite\":0,"
            "\"baseline\":0,\"baselineCurve\":0,\"baselineGlobal\":0,\"dailyBurden\":0,"
            "\"syncOutbox\":0}}");
}

TEST_F(ExportCommand, NoDownloadsFolder) {
  fs::remove_all(downloads_);
  auto reply =
      app_.invoke("export_data", nlohmann::json::object(), "main", std::chrono::seconds(60));
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "could not find Downloads folder");
  EXPECT_TRUE(names_in(dirs_.home).empty());
}

}  // namespace
