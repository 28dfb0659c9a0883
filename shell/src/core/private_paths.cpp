#include "shell/private_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace shell {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kOwnerBits = S_IRWXU;
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

std::string errno_text(int err) {
  return std::error_code(err, std::generic_category()).message();
}

}  // namespace

std::error_code create_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    return {};
  }
  // The missing folders from `dir` outwards, up to the nearest one that exists.
  std::vector<fs::path> missing{dir};
  for (fs::path p = dir.parent_path(); !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 || errno != ENOENT) {
      break;
    }
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kOwnerBits) == 0) {
      continue;
    }
    const int err = errno;
    // Another caller may have made it meanwhile; anything else there is in the
    // way, and said so as std::filesystem says it.
    if (err == EEXIST) {
      if (fs::is_directory(*it, ec)) {
        continue;
      }
      return std::make_error_code(std::errc::not_a_directory);
    }
    return std::error_code(err, std::generic_category());
  }
  return {};
}

Status keep_to_owner(const fs::path& path, uid_t owner) {
  // One descriptor for the look and the change, so they are about the same file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return err == ENOENT ? Status::ok() : Status::error(errno_text(err));
  }
  struct stat st {};
  Status result;
  if (::fstat(fd, &st) != 0) {
    result = Status::error(errno_text(errno));
  } else if ((st.st_mode & kOthersBits) == 0) {
    result = Status::ok();
  } else if (st.st_uid != owner) {
    result = Status::error("owned by another user");
  } else if (::fchmod(fd, st.st_mode & kOwnerBits) != 0) {
    result = Status::error(errno_text(errno));
  }
  ::close(fd);
  return result;
}

Status keep_folders_to_owner(const fs::path& dir, uid_t owner) {
  Status first;
  auto keep = [&](const fs::path& folder) {
    if (Status s = keep_to_owner(folder, owner); !s && first) {
      first = Status::error(folder.string() + ": " + s.message());
    }
  };
  keep(dir);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_symlink(kind) && it->is_directory(kind)) {
      keep(it->path());
    }
  }
  return first;
}

}  // namespace shell
