// StagedPackage: a downloaded update on its way to the install path. The
// bytes go into a temporary file created exclusively in the install path's
// own folder (so the final rename(2) stays on one file system and replaces
// the executable in one step); nothing touches the install path until
// install(). A package that is never installed is removed when it goes away,
// so a failed or refused download leaves the running executable as it was.
// install() keeps the program it replaces as a hard link beside it
// (".<name>.previous": hidden, so a ~/.local/bin install adds no command), for a
// restart that cannot start the new program to go back to; the next start of
// the primary instance removes it with any staged file a killed download left.
//
// StagedPackage: move-only; one thread at a time. The free functions may run on
// any thread, but never while an update of the same install path is under way.
#pragma once

#include <cstddef>
#include <filesystem>

#include "shell/result.h"

namespace shell {

class StagedPackage {
 public:
  // Creates ".<name>.update-XXXXXX" beside `install_path`, with the permission
  // bits of the program there (0755 when there is none), so an install keeps them.
  static Result<StagedPackage> create(const std::filesystem::path& install_path);

  StagedPackage(StagedPackage&& other) noexcept;
  StagedPackage& operator=(StagedPackage&& other) noexcept;
  StagedPackage(const StagedPackage&) = delete;
  StagedPackage& operator=(const StagedPackage&) = delete;
  ~StagedPackage();

  Status write(const char* data, std::size_t size);
  // Flushes the bytes to disk and closes the file; no more writes.
  Status finish();
  // Keeps the install path's program as its previous program, renames the
  // finished file over the install path and flushes the folder.
  Status install();

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& install_path() const { return install_path_; }
  std::size_t size() const { return written_; }

 private:
  StagedPackage(int fd, std::filesystem::path path, std::filesystem::path install_path)
      : fd_(fd), path_(std::move(path)), install_path_(std::move(install_path)) {}
  void discard();

  int fd_ = -1;
  std::filesystem::path path_;
  std::filesystem::path install_path_;
  std::size_t written_ = 0;
  bool finished_ = false;
  bool installed_ = false;
};

// ".<name>.previous" beside the install path.
std::filesystem::path previous_program_path(const std::filesystem::path& install_path);

// Why the previous program could not be kept beside the install path (a folder
// stands where ".<name>.previous" goes), or ok.
Status check_previous_program_place(const std::filesystem::path& install_path);

// Renames the previous program back over the install path and flushes the
// folder. Fails when there is none.
Status restore_previous_program(const std::filesystem::path& install_path);

// Removes what updates leave beside the install path: the previous program of
// an update that went well and the staged files (".<name>.update-XXXXXX") of a
// download that was killed part-way. Anything else is left alone; a file that
// cannot be removed is skipped.
void remove_update_leftovers(const std::filesystem::path& install_path);

}  // namespace shell
