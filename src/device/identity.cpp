#include "device/identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "brimcast/api/strict_json.h"
#include "shell/private_paths.h"
#include "util/log.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace device {

namespace {

IdentityError io_error(int err, const std::string& what, const std::filesystem::path& path) {
  return IdentityError{IdentityError::Kind::kIo, err,
                       what + " " + path.string() + ": " + std::strerror(err)};
}

IdentityError from_json(const api::JsonError& e) {
  return IdentityError{e.category == api::JsonError::Category::kEof
                           ? IdentityError::Kind::kUnexpectedEof
                           : IdentityError::Kind::kInvalidData,
                       0, e.to_string()};
}

util::Result<std::string, IdentityError> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return util::unexpected(io_error(errno, "cannot open", path));
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      ::close(fd);
      return util::unexpected(io_error(err, "cannot read", path));
    }
    if (n == 0) {
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A symbolic link whose target does not exist.
bool dangling_link(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return false;
  }
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Writes the new file through a temporary one so that a crash never leaves a torn
// device.json behind (a torn file would stop every later start). The final name is
// taken with link(2), which never replaces a file: when another caller created the
// file first, its id wins and is returned.
util::Result<std::string, IdentityError> create_device_file(const std::filesystem::path& dir,
                                                            const std::filesystem::path& path) {
  const std::string id = util::new_uuid_v4();
  const std::string text = device_file_text(id);
  const std::filesystem::path tmp =
      dir / (std::string(".") + kDeviceFileName + "." + util::new_uuid_v4() + ".tmp");
  // Private from the first byte: the final name is this file.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return util::unexpected(io_error(errno, "cannot create", tmp));
  }
  if (!write_all(fd, text) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return util::unexpected(io_error(err, "cannot write", tmp));
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return util::unexpected(io_error(err, "cannot write", tmp));
  }
  if (::link(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    if (err == EEXIST && !dangling_link(path)) {
      ::unlink(tmp.c_str());
      auto existing = read_whole_file(path);
      if (!existing) {
        return util::unexpected(std::move(existing).error());
      }
      return read_device_file(*existing);
    }
    // A link that points nowhere holds no id to lose: the new file takes its
    // place. File systems without hard links: the same rename.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      err = errno;
      ::unlink(tmp.c_str());
      return util::unexpected(io_error(err, "cannot write", path));
    }
  } else {
    ::unlink(tmp.c_str());
  }
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return id;
}

}  // namespace

std::string device_file_text(std::string_view id) {
  // Escaped as JSON, so whatever id a file held reads back the same; a UUID
  // needs no escaping and gives the same 57 bytes as always.
  return "{\n  \"device_id\": " + nlohmann::json(std::string(id)).dump() + "\n}";
}

util::Result<std::string, IdentityError> read_device_file(std::string_view text) {
  if (!util::valid_utf8(text)) {
    return util::unexpected(
        IdentityError{IdentityError::Kind::kInvalidData, 0, "stream did not contain valid UTF-8"});
  }
  auto parsed = api::json::parse(text);
  if (!parsed) {
    return util::unexpected(from_json(parsed.error()));
  }
  const api::json::Value& v = *parsed;
  const api::json::Value* id = nullptr;
  if (v.type == api::json::Value::Type::kObject) {
    for (const api::json::Member& m : v.members) {
      if (m.key != "device_id") {
        continue;
      }
      if (id != nullptr) {
        return util::unexpected(from_json(api::json::duplicate_field("device_id", m.key_end)));
      }
      id = &m.value;
      if (id->type != api::json::Value::Type::kString) {
        return util::unexpected(from_json(api::json::invalid_type(*id, "a string")));
      }
    }
    if (id == nullptr) {
      return util::unexpected(from_json(api::json::missing_field("device_id", v.end)));
    }
    return id->text;
  }
  if (v.type == api::json::Value::Type::kArray) {
    if (!v.items.empty() && v.items[0].type != api::json::Value::Type::kString) {
      return util::unexpected(from_json(api::json::invalid_type(v.items[0], "a string")));
    }
    if (v.items.size() != 1) {
      return util::unexpected(from_json(
          api::json::invalid_length(v.items.size(), "struct DeviceFile with 1 element", v.end)));
    }
    return v.items[0].text;
  }
  return util::unexpected(from_json(api::json::invalid_type(v, "struct DeviceFile")));
}

void keep_identity_private(const std::filesystem::path& dir, uid_t owner) {
  for (const std::filesystem::path& path : {dir, dir / kDeviceFileName}) {
    if (shell::Status s = shell::keep_to_owner(path, owner); !s) {
      util::logger("device").warn("could not make {} private: {}", path.string(), s.message());
    }
  }
}

util::Result<std::string, IdentityError> load_or_create_device_id(
    const std::filesystem::path& dir) {
  if (std::error_code ec = shell::create_private_dir(dir)) {
    return util::unexpected(IdentityError{IdentityError::Kind::kIo, ec.value(),
                                          "cannot create " + dir.string() + ": " + ec.message()});
  }
  const std::filesystem::path path = dir / kDeviceFileName;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    auto text = read_whole_file(path);
    if (!text) {
      return util::unexpected(std::move(text).error());
    }
    return read_device_file(*text);
  }
  return create_device_file(dir, path);
}

}  // namespace device
