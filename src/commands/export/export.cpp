#include "commands/export/export.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include "db/interrupt.h"
#include "shell/folders.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace commands::exports {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "brimcast-export-";
constexpr std::string_view kWorkSuffix = ".work";
constexpr const char* kSnapshotName = "brimcast.sqlite";
constexpr const char* kManifestName = "manifest.json";
constexpr const char* kReadmeName = "README.txt";
// The archive while it is being written, inside the work folder.
constexpr const char* kPartialName = "archive.zip.partial";

std::string errno_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

std::string default_short_id() {
  std::string id;
  for (char c : util::new_uuid_v4()) {
    if (c != '-') {
      id += c;
    }
    if (id.size() == 8) {
      break;
    }
  }
  return id;
}

// A new file holding exactly `bytes`, or the system's error text.
util::Result<void, std::string> write_new_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return util::unexpected(errno_text(errno));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int err = errno;
      ::close(fd);
      return util::unexpected(errno_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    return util::unexpected(errno_text(errno));
  }
  return {};
}

// The work folder of one export, locked while the export runs so that another
// export's sweep leaves it alone; removed with everything in it when it goes.
class WorkFolder {
 public:
  static util::Result<std::unique_ptr<WorkFolder>, std::string> create(fs::path path) {
    if (::mkdir(path.c_str(), 0700) != 0) {
      return util::unexpected("create export work dir: " + errno_text(errno));
    }
    auto folder = std::unique_ptr<WorkFolder>(new WorkFolder(std::move(path)));
    folder->fd_ = ::open(folder->path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder->fd_ < 0 || ::flock(folder->fd_, LOCK_EX | LOCK_NB) != 0 ||
        ::fchmod(folder->fd_, 0700) != 0) {
      return util::unexpected("create export work dir: " + errno_text(errno));
    }
    return folder;
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  ~WorkFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);  // an error here is ignored: nothing more can be done
    if (fd_ >= 0) {
      ::close(fd_);  // releases the lock, after the folder is gone
    }
  }
  const fs::path& path() const { return path_; }

 private:
  explicit WorkFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
  int fd_ = -1;
};

bool is_work_folder_name(const std::string& name) {
  return name.size() > 1 + kPrefix.size() + kWorkSuffix.size() && name[0] == '.' &&
         name.compare(1, kPrefix.size(), kPrefix) == 0 &&
         name.compare(name.size() - kWorkSuffix.size(), kWorkSuffix.size(), kWorkSuffix) == 0;
}

// Held around every sweep and every making of a work folder. A folder is
// unlocked for a moment between its mkdir and its lock, when a sweep would take
// it for abandoned and remove it: under this lock no sweep sees a folder in that
// moment. (Another process sweeping the same Downloads is the second instance,
// which never sweeps.)
std::mutex& work_folders_lock() {
  static std::mutex work_folders;
  return work_folders;
}

// Removes the work folders (with their partial archives) of exports that ended
// without cleaning up — a killed process. A folder whose lock is held belongs to
// an export that is still running and stays. Errors are ignored.
void sweep_abandoned_work_folders(const fs::path& downloads) {
  std::error_code ec;
  for (fs::directory_iterator it(downloads, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_work_folder_name(name) || !it->is_directory(ec) || it->is_symlink(ec)) {
      continue;
    }
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code rm;
      fs::remove_all(it->path(), rm);
    }
    ::close(fd);
  }
}

// Sweeps the abandoned work folders, then makes and locks this export's own, both
// under the work folders' lock.
util::Result<std::unique_ptr<WorkFolder>, std::string> sweep_and_create_work_folder(
    const fs::path& downloads, const std::string& base) {
  std::lock_guard hold(work_folders_lock());
  sweep_abandoned_work_folders(downloads);
  return WorkFolder::create(downloads / ("." + base + std::string(kWorkSuffix)));
}

// Gives the finished archive its final name without ever replacing a file there.
util::Result<void, std::string> publish(const fs::path& partial, const fs::path& archive) {
  if (::link(partial.c_str(), archive.c_str()) != 0) {
    const int err = errno;
    if (err == EEXIST) {
      return util::unexpected("create zip: " + errno_text(err));
    }
    // Some file systems (FAT, some network mounts) have no hard links.
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, archive.c_str(), RENAME_NOREPLACE) != 0) {
      return util::unexpected("create zip: " + errno_text(errno));
    }
  }
  // Make the new name durable too.
  const int dir = ::open(archive.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

constexpr std::array<std::pair<const char*, int64_t ExportRowCounts::*>, 7> kCountedTables = {{
    {"features", &ExportRowCounts::features},
    {"composite", &ExportRowCounts::composite},
    {"baseline", &ExportRowCounts::baseline},
    {"baseline_curve", &ExportRowCounts::baseline_curve},
    {"baseline_global", &ExportRowCounts::baseline_global},
    {"daily_burden", &ExportRowCounts::daily_burden},
    {"sync_outbox", &ExportRowCounts::sync_outbox},
}};

// Whether the export was asked to give up.
bool cancelled(const ExportOptions& options) {
  return options.cancel && options.cancel->triggered();
}

// The question a long step asks as it goes; empty when nothing can cancel it.
std::function<bool()> cancel_check(const ExportOptions& options) {
  if (!options.cancel) {
    return {};
  }
  return [cancel = options.cancel] { return cancel->triggered(); };
}

// A step's failure as the export reports it: once the export was asked to give
// up, whichever step noticed first fails as the interruption.
std::string failure(const ExportOptions& options, std::string text) {
  return cancelled(options) ? std::string(kExportInterrupted) : std::move(text);
}

// The snapshot as a file that opens alone: in rollback-journal mode (a copy of a
// store in WAL mode may say WAL in its header, and would then want a -wal and
// -shm beside it), with its row counts read from it, so they are what the archive
// holds whoever else writes the store meanwhile.
util::Result<ExportRowCounts, std::string> standalone_counts(const fs::path& snapshot,
                                                             const util::Clock& clock) {
  auto conn = db::Connection::open(snapshot.native(), clock);
  if (!conn) {
    return util::unexpected("write sqlite snapshot: " + conn.error().to_string());
  }
  if (auto mode = conn->execute_batch("PRAGMA journal_mode = DELETE"); !mode) {
    return util::unexpected("write sqlite snapshot: " + mode.error().to_string());
  }
  ExportRowCounts counts;
  for (const auto& [table, field] : kCountedTables) {
    auto n = table_count(*conn, table);
    if (!n) {
      return util::unexpected("count " + std::string(table) + ": " + n.error().to_string());
    }
    counts.*field = *n;
  }
  return counts;
}

// Writes the snapshot under one hold of the lock, then counts its rows; a cancel
// interrupts the snapshot statement.
util::Result<ExportRowCounts, std::string> snapshot_and_count(db::AppDb& db,
                                                              const fs::path& snapshot,
                                                              const ExportOptions& options) {
  {
    auto conn = db.lock();
    if (cancelled(options)) {
      return util::unexpected(std::string(kExportInterrupted));
    }
    std::error_code ec;
    fs::create_directories(snapshot.parent_path(), ec);
    if (ec) {
      return util::unexpected("create export dir: " + ec.message());
    }
    if (fs::exists(fs::symlink_status(snapshot, ec))) {
      fs::remove(snapshot, ec);
      if (ec) {
        return util::unexpected("remove existing snapshot: " + ec.message());
      }
    }
    // The path goes to SQLite as the bytes it is, so a folder whose name is not
    // UTF-8 still gets the snapshot.
    db::InterruptWhen interruptible(*conn, cancel_check(options));
    if (auto done = db::execute(*conn, "VACUUM main INTO ?1", std::string_view(snapshot.native()));
        !done) {
      return util::unexpected("write sqlite snapshot: " + done.error().to_string());
    }
  }
  return standalone_counts(snapshot, db.clock());
}

}  // namespace

void sweep_abandoned_exports(const fs::path& downloads) {
  std::lock_guard hold(work_folders_lock());
  sweep_abandoned_work_folders(downloads);
}

db::DbResult<int64_t> table_count(db::Connection& conn, std::string_view table) {
  UTIL_TRY(auto stmt, conn.prepare("SELECT COUNT(*) FROM " + std::string(table)));
  UTIL_TRY(auto row, stmt.next());
  if (!row) {
    return util::unexpected(db::DbError::no_row());
  }
  return row->get_int64(0);
}

std::string export_base_name(int64_t utc_seconds, std::string_view short_id) {
  const auto t = static_cast<std::time_t>(utc_seconds);
  std::tm tm{};
  char stamp[32] = "";
  if (::gmtime_r(&t, &tm) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  }
  return std::string(kPrefix) + stamp + "-" + std::string(short_id);
}

nlohmann::ordered_json to_json(const ExportRowCounts& c) {
  return {{"features", c.features},
          {"composite", c.composite},
          {"baseline", c.baseline},
          {"baselineCurve", c.baseline_curve},
          {"baselineGlobal", c.baseline_global},
          {"dailyBurden", c.daily_burden},
          {"syncOutbox", c.sync_outbox}};
}

nlohmann::ordered_json to_json(const ExportResult& r) {
  return {{"path", r.path},
          {"filename", r.filename},
          {"bytes", r.bytes},
          {"exportedAtUtc", r.exported_at_utc},
          {"rowCounts", to_json(r.row_counts)}};
}

std::string manifest_text(int64_t exported_at_utc, std::string_view app_version,
                          const ExportRowCounts& counts) {
  nlohmann::ordered_json manifest = {
      {"exportedAtUtc", exported_at_utc},
      {"appVersion", app_version},
      {"format", kFormat},
      {"files", {kSnapshotName, kManifestName, kReadmeName}},
      {"rowCounts", to_json(counts)},
      {"privacyNote", kPrivacyNote},
  };
  return manifest.dump(2);
}

util::Result<ExportResult, std::string> export_database_archive(db::AppDb& db,
                                                                const fs::path& downloads,
                                                                const ExportOptions& options) {
  const int64_t now = db.clock().now_utc();
  const std::string base =
      export_base_name(now, options.short_id ? options.short_id() : default_short_id());
  const std::string filename = base + ".zip";
  const fs::path archive = downloads / filename;

  auto work = sweep_and_create_work_folder(downloads, base);
  if (!work) {
    return util::unexpected(work.error());
  }
  const fs::path& dir = (*work)->path();
  const fs::path snapshot = dir / kSnapshotName;
  const fs::path manifest = dir / kManifestName;
  const fs::path readme = dir / kReadmeName;

  auto counts = snapshot_and_count(db, snapshot, options);
  if (!counts) {
    return util::unexpected(failure(options, counts.error()));
  }
  if (auto w = write_new_file(manifest, manifest_text(now, options.app_version, *counts)); !w) {
    return util::unexpected(w.error());
  }
  if (auto w = write_new_file(readme, kReadme); !w) {
    return util::unexpected("write README: " + w.error());
  }
  const fs::path partial = dir / kPartialName;
  ZipWriteOptions zip = options.zip;
  if (!zip.cancelled) {
    zip.cancelled = cancel_check(options);
  }
  auto bytes = write_zip_archive(partial, snapshot, manifest, readme, zip);
  if (!bytes) {
    return util::unexpected(failure(options, bytes.error()));
  }
  if (auto p = publish(partial, archive); !p) {
    return util::unexpected(p.error());
  }

  ExportResult result;
  result.path = util::lossy_utf8(archive.native());
  result.filename = filename;
  result.bytes = *bytes;
  result.exported_at_utc = now;
  result.row_counts = *counts;
  return result;
}

void export_data(std::shared_ptr<db::AppDb> db, ExportOptions options,
                 const std::function<void(std::function<void()>)>& run_blocking,
                 std::function<void(util::Result<ExportResult, std::string>)> done) {
  auto downloads = shell::download_dir();
  std::error_code ec;
  if (!downloads || !fs::exists(*downloads, ec)) {
    done(util::unexpected(std::string("could not find Downloads folder")));
    return;
  }
  run_blocking(
      [db = std::move(db), dir = *downloads, options = std::move(options), done = std::move(done)] {
        util::Result<ExportResult, std::string> result =
            util::unexpected(std::string("export task failed: unknown error"));
        try {
          result = export_database_archive(*db, dir, options);
        } catch (const std::exception& e) {
          result = util::unexpected("export task failed: " + std::string(e.what()));
        } catch (...) {
        }
        done(std::move(result));
      });
}

}  // namespace commands::exports
