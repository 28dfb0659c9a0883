#include "shell/staged_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace shell {

namespace {

std::string errno_text() {
  return std::strerror(errno);
}

}  // namespace

Result<StagedPackage> StagedPackage::create(const std::filesystem::path& install_path) {
  const std::filesystem::path dir =
      install_path.has_parent_path() ? install_path.parent_path() : std::filesystem::path(".");
  std::string pattern =
      (dir / ("." + install_path.filename().string() + ".update-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp opens with O_CREAT | O_EXCL: an existing file (or a planted link)
  // is never reused.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return Error{"could not create the update file in " + dir.string() + ": " + errno_text()};
  }
  if (::fchmod(fd, 0755) != 0) {
    std::string why = errno_text();
    ::close(fd);
    ::unlink(name.data());
    return Error{"could not prepare the update file: " + why};
  }
  return StagedPackage(fd, std::filesystem::path(name.data()), install_path);
}

StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::exchange(other.path_, {})),
      install_path_(std::move(other.install_path_)),
      written_(other.written_),
      finished_(other.finished_),
      installed_(std::exchange(other.installed_, true)) {}

StagedPackage& StagedPackage::operator=(StagedPackage&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::exchange(other.path_, {});
    install_path_ = std::move(other.install_path_);
    written_ = other.written_;
    finished_ = other.finished_;
    installed_ = std::exchange(other.installed_, true);
  }
  return *this;
}

StagedPackage::~StagedPackage() {
  discard();
}

void StagedPackage::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!installed_ && !path_.empty()) {
    ::unlink(path_.c_str());
  }
  path_.clear();
}

Status StagedPackage::write(const char* data, std::size_t size) {
  if (fd_ < 0 || finished_)
    return Status::error("the update file is closed");
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Status::error("could not write the update file: " + errno_text());
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<std::size_t>(n);
  }
  return Status::ok();
}

Status StagedPackage::finish() {
  if (finished_)
    return Status::ok();
  if (fd_ < 0)
    return Status::error("the update file is closed");
  if (::fsync(fd_) != 0)
    return Status::error("could not flush the update file: " + errno_text());
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0)
    return Status::error("could not close the update file: " + errno_text());
  finished_ = true;
  return Status::ok();
}

Status StagedPackage::install() {
  if (installed_)
    return Status::error("the update is already installed");
  if (Status s = finish(); !s)
    return s;
  if (::rename(path_.c_str(), install_path_.c_str()) != 0) {
    return Status::error("could not install the update over " + install_path_.string() + ": " +
                         errno_text());
  }
  installed_ = true;
  // The rename is durable once the folder's entry is on disk too.
  const std::filesystem::path dir =
      install_path_.has_parent_path() ? install_path_.parent_path() : std::filesystem::path(".");
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Status::ok();
}

}  // namespace shell
