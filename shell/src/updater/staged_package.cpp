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

std::filesystem::path folder_of(const std::filesystem::path& install_path) {
  return install_path.has_parent_path() ? install_path.parent_path() : std::filesystem::path(".");
}

std::string staged_prefix(const std::filesystem::path& install_path) {
  return "." + install_path.filename().string() + ".update-";
}

// A rename is durable once the folder's entry is on disk too.
void sync_folder(const std::filesystem::path& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

Result<StagedPackage> StagedPackage::create(const std::filesystem::path& install_path) {
  const std::filesystem::path dir = folder_of(install_path);
  std::string pattern = (dir / (staged_prefix(install_path) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp opens with O_CREAT | O_EXCL: an existing file (or a planted link)
  // is never reused.
  // The installed program keeps the permissions of the one it replaces.
  struct stat current {};
  const mode_t mode = ::stat(install_path.c_str(), &current) == 0 && S_ISREG(current.st_mode)
                          ? (current.st_mode & 0777)
                          : 0755;
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return Error{"could not create the update file in " + dir.string() + ": " + errno_text()};
  }
  if (::fchmod(fd, mode) != 0) {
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
  // The running program stays reachable under a second name, so a restart
  // that cannot start the new one has something to go back to. A link from an
  // earlier update in this run gives way to the program installed now.
  const std::filesystem::path previous = previous_program_path(install_path_);
  if (::unlink(previous.c_str()) != 0 && errno != ENOENT) {
    return Status::error("could not replace " + previous.string() + ": " + errno_text());
  }
  if (::link(install_path_.c_str(), previous.c_str()) != 0 && errno != ENOENT) {
    return Status::error("could not keep the previous program as " + previous.string() + ": " +
                         errno_text());
  }
  if (::rename(path_.c_str(), install_path_.c_str()) != 0) {
    std::string why = errno_text();
    ::unlink(previous.c_str());
    return Status::error("could not install the update over " + install_path_.string() + ": " +
                         why);
  }
  installed_ = true;
  sync_folder(folder_of(install_path_));
  return Status::ok();
}

std::filesystem::path previous_program_path(const std::filesystem::path& install_path) {
  return folder_of(install_path) / ("." + install_path.filename().string() + ".previous");
}

Status check_previous_program_place(const std::filesystem::path& install_path) {
  const std::filesystem::path previous = previous_program_path(install_path);
  struct stat st {};
  if (::lstat(previous.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return Status::error("could not keep the previous program as " + previous.string() + ": " +
                         std::strerror(EISDIR));
  }
  return Status::ok();
}

Status restore_previous_program(const std::filesystem::path& install_path) {
  const std::filesystem::path previous = previous_program_path(install_path);
  if (::rename(previous.c_str(), install_path.c_str()) != 0) {
    return Status::error("could not put the previous program " + previous.string() +
                         " back: " + errno_text());
  }
  sync_folder(folder_of(install_path));
  return Status::ok();
}

void remove_update_leftovers(const std::filesystem::path& install_path) {
  const std::filesystem::path dir = folder_of(install_path);
  const std::string staged = staged_prefix(install_path);
  const std::string previous = previous_program_path(install_path).filename().string();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // mkostemp's six characters after the prefix, or the previous program.
    const bool ours = name == previous || (name.size() == staged.size() + 6 &&
                                           name.compare(0, staged.size(), staged) == 0);
    std::error_code type_ec;
    if (ours && it->symlink_status(type_ec).type() != std::filesystem::file_type::directory) {
      ::unlink(it->path().c_str());  // a link itself, never what it points to
    }
  }
}

}  // namespace shell
