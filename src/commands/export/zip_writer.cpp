#include "commands/export/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace commands::exports {

namespace {

namespace fs = std::filesystem;

// DOS date of 1980-01-01 (year 0 since 1980, month 1, day 1) at 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;

std::string errno_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// An owned file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  int get() const { return fd_; }
  // Closes now, reporting the error close(2) gives (a delayed write error).
  int close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Which entry libzip is copying, so a failure inside zip_close names it.
// libzip writes the entries in order (local header, then data) and the central
// directory last, so the first entry not yet written to its end is the one being
// written.
struct Progress {
  std::vector<const std::string*> entries;    // in archive order
  std::size_t finished = 0;                   // entries written to their end
  const std::string* failed_entry = nullptr;  // being written when the first failure came
  bool failed_before = false;

  void failed() {
    if (!failed_before) {
      failed_before = true;
      failed_entry = finished < entries.size() ? entries[finished] : nullptr;
    }
  }
};

// One entry's data: libzip reads it when the archive is finished.
struct EntryReader {
  std::string name;
  Fd fd;
  uint64_t size = 0;
  std::size_t index = 0;  // in archive order
  Progress* progress = nullptr;
  zip_error_t error{};

  EntryReader() { zip_error_init(&error); }
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  ~EntryReader() { zip_error_fini(&error); }
};

zip_int64_t read_entry(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* r = static_cast<EntryReader*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      if (::lseek(r->fd.get(), 0, SEEK_SET) < 0) {
        zip_error_set(&r->error, ZIP_ER_READ, errno);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      for (;;) {
        const ssize_t n = ::read(r->fd.get(), data, len);
        if (n >= 0) {
          return n;
        }
        if (errno != EINTR) {
          zip_error_set(&r->error, ZIP_ER_READ, errno);
          r->progress->failed();
          return -1;
        }
      }
    }
    case ZIP_SOURCE_CLOSE:
      // libzip closes an entry's data once all of it, compressed, is written.
      r->progress->finished = std::max(r->progress->finished, r->index + 1);
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &r->error);
      if (st == nullptr) {
        return -1;
      }
      zip_stat_init(st);
      st->size = r->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&r->error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;  // the reader belongs to write_zip_archive
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&r->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The archive's bytes go here: our exclusively created file, written in place.
struct ArchiveSink {
  int fd = -1;
  uint64_t pos = 0;
  uint64_t end = 0;
  std::optional<uint64_t> fail_after_bytes;
  std::function<bool()> cancelled;
  Progress* progress = nullptr;
  zip_error_t error{};

  ArchiveSink() { zip_error_init(&error); }
  ArchiveSink(const ArchiveSink&) = delete;
  ArchiveSink& operator=(const ArchiveSink&) = delete;
  ~ArchiveSink() { zip_error_fini(&error); }

  zip_int64_t write(const void* data, zip_uint64_t len) {
    if (cancelled && cancelled()) {
      zip_error_set(&error, ZIP_ER_CANCELLED, 0);
      progress->failed();
      return -1;
    }
    zip_uint64_t allowed = len;
    if (fail_after_bytes) {
      allowed = pos >= *fail_after_bytes ? 0 : std::min<zip_uint64_t>(len, *fail_after_bytes - pos);
    }
    zip_uint64_t done = 0;
    while (done < allowed) {
      const ssize_t n = ::pwrite(fd, static_cast<const char*>(data) + done, allowed - done,
                                 static_cast<off_t>(pos + done));
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        zip_error_set(&error, ZIP_ER_WRITE, errno);
        progress->failed();
        return -1;
      }
      done += static_cast<zip_uint64_t>(n);
    }
    pos += done;
    end = std::max(end, pos);
    if (done < len) {
      zip_error_set(&error, ZIP_ER_WRITE, ENOSPC);
      progress->failed();
      return -1;
    }
    return static_cast<zip_int64_t>(len);
  }

  zip_int64_t truncate() {
    if (::ftruncate(fd, 0) < 0) {
      zip_error_set(&error, ZIP_ER_WRITE, errno);
      return -1;
    }
    pos = end = 0;
    return 0;
  }
};

zip_int64_t sink_command(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<ArchiveSink*>(userdata);
  switch (cmd) {
    case ZIP_SOURCE_STAT:
      // A new archive: libzip asks whether one exists and starts empty when not.
      zip_error_set(&s->error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_COMMIT_WRITE:
      return 0;
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_SEEK:
      return 0;  // nothing to read in an archive being made
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      return s->truncate();
    case ZIP_SOURCE_WRITE:
      return s->write(data, len);
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t to = zip_source_seek_compute_offset(s->pos, s->end, data, len, &s->error);
      if (to < 0) {
        return -1;
      }
      s->pos = static_cast<uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(s->pos);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

struct ZipCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct EntryOptions {
  zip_int32_t compression = ZIP_CM_DEFLATE;
  zip_uint32_t level = 0;  // the writer's default
  zip_uint16_t dos_time = kDosTime;
  zip_uint16_t dos_date = kDosDate;
};

// Opens the source now (so a missing file is reported by name) and adds it as an
// entry whose data libzip copies when the archive is finished.
util::Result<void, std::string> add_file_to_zip(
    zip_t* za, const ZipEntry& entry, const EntryOptions& options, Progress& progress,
    std::vector<std::unique_ptr<EntryReader>>& readers) {
  auto reader = std::make_unique<EntryReader>();
  reader->name = entry.name;
  reader->index = progress.entries.size();
  reader->progress = &progress;
  reader->fd.reset(::open(entry.source.c_str(), O_RDONLY | O_CLOEXEC));
  if (reader->fd.get() < 0) {
    return util::unexpected("open " + entry.name + ": " + errno_text(errno));
  }
  struct stat st {};
  if (::fstat(reader->fd.get(), &st) != 0) {
    return util::unexpected("open " + entry.name + ": " + errno_text(errno));
  }
  reader->size = static_cast<uint64_t>(st.st_size);
  const auto start_failed = [&] {
    return util::unexpected("start zip file " + entry.name + ": " + zip_strerror(za));
  };
  zip_source_t* src = zip_source_function(za, read_entry, reader.get());
  if (src == nullptr) {
    return start_failed();
  }
  const zip_int64_t index = zip_file_add(za, entry.name.c_str(), src, ZIP_FL_ENC_GUESS);
  if (index < 0) {
    zip_source_free(src);
    return start_failed();
  }
  progress.entries.push_back(&reader->name);
  readers.push_back(std::move(reader));
  const auto idx = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(za, idx, options.compression, options.level) != 0 ||
      zip_file_set_dostime(za, idx, options.dos_time, options.dos_date, 0) != 0 ||
      zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_DOS, 0) != 0) {
    return start_failed();
  }
  return {};
}

}  // namespace

util::Result<uint64_t, std::string> write_zip_archive(const fs::path& archive,
                                                      const std::vector<ZipEntry>& entries,
                                                      const ZipWriteOptions& options) {
  Fd file(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (file.get() < 0) {
    return util::unexpected("create zip: " + errno_text(errno));
  }
  // From here on the file is ours: any failure removes it.
  struct RemoveUnlessKept {
    const fs::path& path;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (!keep) {
        ::unlink(path.c_str());
      }
    }
  } cleanup{archive};

  // The progress, the sink and the readers outlive the archive handle, which uses
  // them at close.
  Progress progress;
  ArchiveSink sink;
  sink.fd = file.get();
  sink.fail_after_bytes = options.fail_after_bytes;
  sink.cancelled = options.cancelled;
  sink.progress = &progress;
  std::vector<std::unique_ptr<EntryReader>> readers;

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(sink_command, &sink, &error);
  ZipPtr za;
  if (src != nullptr) {
    za.reset(zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!za) {
      zip_source_free(src);
    }
  }
  if (!za) {
    std::string text = "create zip: " + std::string(zip_error_strerror(&error));
    zip_error_fini(&error);
    return util::unexpected(std::move(text));
  }
  zip_error_fini(&error);

  for (const auto& entry : entries) {
    if (auto added = add_file_to_zip(za.get(), entry, EntryOptions{}, progress, readers); !added) {
      return util::unexpected(added.error());
    }
  }
  if (zip_close(za.get()) != 0) {
    const std::string cause = zip_strerror(za.get());
    if (progress.failed_entry != nullptr) {
      return util::unexpected("write zip file " + *progress.failed_entry + ": " + cause);
    }
    return util::unexpected("finish zip: " + cause);
  }
  (void)za.release();  // zip_close freed it

  if (::fsync(file.get()) != 0) {
    return util::unexpected("finish zip: " + errno_text(errno));
  }
  if (::fchmod(file.get(), 0600) != 0) {
    return util::unexpected("finish zip: " + errno_text(errno));
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    return util::unexpected("stat zip: " + errno_text(errno));
  }
  if (file.close() != 0) {
    return util::unexpected("finish zip: " + errno_text(errno));
  }
  cleanup.keep = true;
  return static_cast<uint64_t>(st.st_size);
}

util::Result<uint64_t, std::string> write_zip_archive(const fs::path& archive,
                                                      const fs::path& snapshot,
                                                      const fs::path& manifest,
                                                      const fs::path& readme,
                                                      const ZipWriteOptions& options) {
  return write_zip_archive(
      archive, {{"brimcast.sqlite", snapshot}, {"manifest.json", manifest}, {"README.txt", readme}},
      options);
}

}  // namespace commands::exports
