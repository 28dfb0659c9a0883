// The device identity: one id per installation, kept in `device.json` in the
// application configuration folder. A missing file is created with a fresh
// lower-case version-4 UUID; an existing file's id is used exactly as stored, and a
// file that cannot be read or understood is an error — it is never replaced.
//
// Nothing is cached: every call reads the file. Safe to call from several threads;
// two calls racing to create the file end up with the same id.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace device {

struct IdentityError {
  enum class Kind {
    // The file system refused (folder, open, read, write); `os_error` holds errno.
    kIo,
    // The file is not a device file (bad JSON, no `device_id`, not UTF-8...).
    kInvalidData,
    // The file ends before its JSON does (an empty file, for one).
    kUnexpectedEof,
  };
  Kind kind = Kind::kIo;
  int os_error = 0;
  std::string message;

  const std::string& to_string() const { return message; }
};

inline constexpr const char* kDeviceFileName = "device.json";

// The folder is made 0700 when missing and a new file 0600.
util::Result<std::string, IdentityError> load_or_create_device_id(const std::filesystem::path& dir);

// Narrows what an older build or a loose umask left readable by others, at
// start-up: the folder `dir` to 0700 and device.json to 0600. What cannot be
// narrowed (owned by another user than `owner`, a read-only mount) is logged at
// warn level and left as it is.
void keep_identity_private(const std::filesystem::path& dir, uid_t owner = ::geteuid());

// The text of a device file for `id` as this module writes it (57 bytes for a
// 36-character id).
std::string device_file_text(std::string_view id);

// Reads the content of a device file: an object with a string `device_id` (other
// keys skipped) or a one-element array holding the id.
util::Result<std::string, IdentityError> read_device_file(std::string_view text);

}  // namespace device
