// The export archive: a ZIP in the user's Downloads folder with a consistent
// SQLite snapshot of the whole database, a manifest with row counts and a short
// README. Nothing that looks like a finished export appears until it is one: the
// archive is built inside a private hidden work folder (0700) in Downloads and
// linked to its final name (0600) only when complete, never over an existing
// file; every failure removes it together with the work folder. Work folders
// that a killed export left behind are removed by the next export, and at the
// start of the primary instance.
//
// The snapshot is a standalone SQLite file in rollback-journal mode (nothing
// beside it in the archive), and the manifest's row counts are counted in it.
//
// export_database_archive blocks (snapshot, compression, fsync): run it on the
// blocking pool. It holds the AppDb lock for the snapshot statement. Any thread.
// An ExportCancel lets a shutdown that must not wait end an export under way: it
// fails with kExportInterrupted and removes its work folder like any failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/export/zip_writer.h"
#include "db/app_db.h"
#include "util/result.h"

namespace commands::exports {

inline constexpr std::string_view kFormat = "sqlite-snapshot-zip-v1";
inline constexpr std::string_view kPrivacyNote =
    "Brimcast exports behavioral timing aggregates and local app state, not typed content or "
    "work content.";
inline constexpr std::string_view kReadme =
    "Brimcast local data export\n"
    "\n"
    "This archive contains a local SQLite copy of your Brimcast data.\n"
    "Brimcast does not store typed content, screenshots, app names, window titles, browser URLs, "
    "screen contents, file names, contacts, or work content in this export.\n"
    "\n"
    "The SQLite file is intended for portability, support, and user-owned archival access.\n";

// The failure of an export that an ExportCancel ended.
inline constexpr std::string_view kExportInterrupted = "export interrupted: Brimcast is quitting";

// Asks the exports under way, and every later one, to give up: the snapshot
// statement is interrupted, the archive stops at its next write. For the
// shutdown, which then need not wait for them. Thread-safe.
class ExportCancel {
 public:
  void trigger() { triggered_.store(true); }
  bool triggered() const { return triggered_.load(); }

 private:
  std::atomic<bool> triggered_{false};
};

struct ExportRowCounts {
  int64_t features = 0;
  int64_t composite = 0;
  int64_t baseline = 0;
  int64_t baseline_curve = 0;
  int64_t baseline_global = 0;
  int64_t daily_burden = 0;
  int64_t sync_outbox = 0;
};

struct ExportResult {
  std::string path;  // the archive's full path, ill-formed UTF-8 replaced
  std::string filename;
  uint64_t bytes = 0;
  int64_t exported_at_utc = 0;
  ExportRowCounts row_counts;
};

struct ExportOptions {
  std::string app_version;
  // The first 8 hex digits of the names; a fresh random UUID's by default.
  std::function<std::string()> short_id;
  ZipWriteOptions zip;
  // Null: the export runs to its end.
  std::shared_ptr<const ExportCancel> cancel;
};

// "SELECT COUNT(*) FROM <table>"; the table name is one of ours, never input.
db::DbResult<int64_t> table_count(db::Connection& conn, std::string_view table);

// "brimcast-export-20260613-180000-3f9a0c1e" for that UTC instant and id.
std::string export_base_name(int64_t utc_seconds, std::string_view short_id);

// The manifest's exact bytes: two-space indentation, no final line break.
std::string manifest_text(int64_t exported_at_utc, std::string_view app_version,
                          const ExportRowCounts& counts);

// Removes the work folders that exports of a killed process left in `downloads`,
// by the rules of the sweep before every export and under the same lock: a folder
// an export of this process still holds stays. Errors are ignored. Blocks on the
// file system: the start-up runs it on the blocking pool.
void sweep_abandoned_exports(const std::filesystem::path& downloads);

util::Result<ExportResult, std::string> export_database_archive(
    db::AppDb& db, const std::filesystem::path& downloads, const ExportOptions& options);

// The command: finds the Downloads folder ("could not find Downloads folder" when
// there is none) and runs the export through `run_blocking`, which runs its task
// on the blocking pool; `done` gets the result there.
void export_data(std::shared_ptr<db::AppDb> db, ExportOptions options,
                 const std::function<void(std::function<void()>)>& run_blocking,
                 std::function<void(util::Result<ExportResult, std::string>)> done);

nlohmann::ordered_json to_json(const ExportRowCounts& counts);
nlohmann::ordered_json to_json(const ExportResult& result);

}  // namespace commands::exports
