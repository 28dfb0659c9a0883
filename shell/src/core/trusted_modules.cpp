#include "shell/trusted_modules.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace shell {

namespace fs = std::filesystem;

namespace {

Status check_one(const fs::path& path, uid_t user) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Status::error(path.string() + ": " + std::strerror(errno));
  }
  if (st.st_uid != 0 && st.st_uid != user) {
    return Status::error(path.string() + " belongs to another account");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Status::error(path.string() + " is writable by group or others");
  }
  return Status::ok();
}

}  // namespace

Status check_trusted_modules(const fs::path& folder, const fs::path& top, uid_t user) {
  const fs::path start = folder.lexically_normal();
  const fs::path end = top.lexically_normal();
  std::vector<fs::path> chain;
  for (fs::path p = start;; p = p.parent_path()) {
    chain.push_back(p);
    if (p == end) {
      break;
    }
    if (p == p.parent_path() || p.empty()) {
      return Status::error(folder.string() + " is not under " + top.string());
    }
  }
  std::error_code ec;
  for (fs::directory_iterator it(start, ec), done; !ec && it != done; it.increment(ec)) {
    if (Status s = check_one(it->path(), user); !s) {
      return s;
    }
  }
  if (ec) {
    return Status::error(folder.string() + ": " + ec.message());
  }
  for (const fs::path& dir : chain) {
    if (Status s = check_one(dir, user); !s) {
      return s;
    }
  }
  return Status::ok();
}

}  // namespace shell
