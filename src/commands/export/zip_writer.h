// The export archive's ZIP writer over libzip: every entry deflated at the
// default level, stamped 1980-01-01 00:00 (DOS date 0x0021, time 0) so no export
// time leaks into the entries, with no file permissions (MS-DOS host, external
// attributes 0), no ZIP64 and no comment.
//
// The archive goes to a file this writer creates exclusively (never truncating
// what is there) with mode 0600, through a sink of our own rather than libzip's
// file writer, which would write a temporary beside the target and rename it over
// whatever is there. On success the file is fsynced; on failure it is removed.
//
// Not thread-safe; one archive per call. Blocking: run it off the main thread.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace commands::exports {

struct ZipEntry {
  std::string name;  // at the top level of the archive
  std::filesystem::path source;
};

struct ZipWriteOptions {
  // Fails every write past this many archive bytes as a full disk would (ENOSPC);
  // a seam for tests of a failure part-way through the archive.
  std::optional<uint64_t> fail_after_bytes;
  // Asked before every write of the archive; true gives up there, the entry being
  // written failing with libzip's "Operation cancelled". Empty: never.
  std::function<bool()> cancelled;
};

// Writes the entries in order into a new file at `archive`; returns its size on
// disk. Failures: "create zip: …", "open <entry>: …", "start zip file <entry>: …",
// "write zip file <entry>: …", "finish zip: …", "stat zip: …".
util::Result<uint64_t, std::string> write_zip_archive(const std::filesystem::path& archive,
                                                      const std::vector<ZipEntry>& entries,
                                                      const ZipWriteOptions& options = {});

// The export's archive of its three files, in the order the format fixes.
util::Result<uint64_t, std::string> write_zip_archive(const std::filesystem::path& archive,
                                                      const std::filesystem::path& snapshot,
                                                      const std::filesystem::path& manifest,
                                                      const std::filesystem::path& readme,
                                                      const ZipWriteOptions& options = {});

}  // namespace commands::exports
