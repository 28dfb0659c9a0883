// Keeps the folders of the web view's data private as WebKit makes them. WebKit
// creates its storage and cache folders (local storage, the disk cache, media
// keys…) while it runs, in its own processes, with the modes the umask leaves;
// this narrows every folder below the root to 0700 when it appears, and those an
// older build left open when the watch starts. Only folder creation is watched
// (inotify IN_CREATE / IN_MOVED_TO), so writes to the files wake nothing.
//
// Threading: made, driven (its descriptor is a source on the default main
// context) and destroyed on the main thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>

namespace shell::gtk {

class PrivateFolders {
 public:
  // Narrows `root` and every folder below it, then watches them all. Failures are
  // logged at warn level; without inotify only the first pass happens.
  static std::unique_ptr<PrivateFolders> watch(const std::filesystem::path& root);
  ~PrivateFolders();
  PrivateFolders(const PrivateFolders&) = delete;
  PrivateFolders& operator=(const PrivateFolders&) = delete;

 private:
  PrivateFolders(std::filesystem::path root, int fd);
  // Watches `dir` first, then narrows it and what is already below it, so a
  // folder made meanwhile is seen by one or the other.
  void add_tree(const std::filesystem::path& dir);
  void read_events();

  std::filesystem::path root_;
  int fd_ = -1;
  unsigned source_ = 0;
  std::map<int, std::filesystem::path> watched_;  // watch descriptor → folder
};

}  // namespace shell::gtk
