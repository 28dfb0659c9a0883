#include "shell/private_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/app_env.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::mode_of;

void make_file(const fs::path& path, int mode) {
  std::ofstream(path) << "x";
  fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

void make_dir(const fs::path& path, int mode) {
  fs::create_directories(path);
  fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
}

TEST(CreatePrivateDir, WhatItMakesIsPrivateWhateverTheUmask) {
  testsupport::ScratchDir dir;
  testsupport::ScopedUmask umask(022);
  // ~/.local exists, ~/.local/share does not yet: the XDG rules want it made 0700.
  make_dir(dir / "local", 0755);
  const fs::path ours = dir / "local" / "share" / "com.brimcast.desktop";
  EXPECT_FALSE(shell::create_private_dir(ours));
  EXPECT_EQ(mode_of(ours), 0700);
  EXPECT_EQ(mode_of(dir / "local" / "share"), 0700) << "a parent made on the way";
  EXPECT_EQ(mode_of(dir / "local"), 0755) << "a parent that was there";

  // An existing folder is left as it is (narrowing is a step of its own).
  make_dir(dir / "old", 0755);
  EXPECT_FALSE(shell::create_private_dir(dir / "old"));
  EXPECT_EQ(mode_of(dir / "old"), 0755);
}

TEST(CreatePrivateDir, AFileInTheWayIsTheFileSystemsError) {
  testsupport::ScratchDir dir;
  make_file(dir / "blocker", 0644);
  EXPECT_EQ(shell::create_private_dir(dir / "blocker"), std::errc::not_a_directory);
  EXPECT_TRUE(shell::create_private_dir(dir / "blocker" / "below"));
  EXPECT_TRUE(fs::is_regular_file(dir / "blocker"));
}

TEST(KeepToOwner, DropsGroupAndOtherBitsOnly) {
  struct Case {
    bool folder;
    int before;
    int after;
  };
  const Case cases[] = {
      {true, 0755, 0700},  {true, 0777, 0700},  {true, 0700, 0700},
      {true, 0750, 0700},  {false, 0644, 0600}, {false, 0666, 0600},
      {false, 0600, 0600}, {false, 0444, 0400}, {false, 0400, 0400},
  };
  testsupport::ScratchDir dir;
  int n = 0;
  for (const Case& c : cases) {
    const fs::path path = dir / ("item" + std::to_string(n++));
    c.folder ? make_dir(path, c.before) : make_file(path, c.before);
    EXPECT_TRUE(shell::keep_to_owner(path)) << path;
    EXPECT_EQ(mode_of(path), c.after) << std::oct << c.before;
  }
  EXPECT_TRUE(shell::keep_to_owner(dir / "missing")) << "nothing there is nothing to narrow";
}

TEST(KeepToOwner, SomethingOwnedByAnotherUserIsLeftAlone) {
  testsupport::ScratchDir dir;
  make_dir(dir / "theirs", 0755);
  make_file(dir / "theirs.db", 0644);
  // Tests may run as root, who owns everything here: the owner is named instead.
  const uid_t someone_else = ::geteuid() + 1;
  for (const fs::path& path : {dir / "theirs", dir / "theirs.db"}) {
    const int before = mode_of(path);
    shell::Status s = shell::keep_to_owner(path, someone_else);
    EXPECT_FALSE(s);
    EXPECT_EQ(s.message(), "owned by another user");
    EXPECT_EQ(mode_of(path), before);
  }
  // Already private: nothing to change, so whose it is does not matter.
  make_file(dir / "private.db", 0600);
  EXPECT_TRUE(shell::keep_to_owner(dir / "private.db", someone_else));
}

TEST(KeepFoldersToOwner, NarrowsEveryFolderOfTheTreeButNoFileAndNothingBehindALink) {
  testsupport::ScratchDir dir;
  const fs::path web = dir / "webview";
  make_dir(web / "storage" / "a1" / "LocalStorage", 0755);
  make_dir(web / "cache" / "WebKitCache", 0755);
  fs::permissions(web / "storage" / "a1", static_cast<fs::perms>(0755), fs::perm_options::replace);
  fs::permissions(web / "storage", static_cast<fs::perms>(0775), fs::perm_options::replace);
  fs::permissions(web / "cache", static_cast<fs::perms>(0755), fs::perm_options::replace);
  fs::permissions(web, static_cast<fs::perms>(0755), fs::perm_options::replace);
  make_file(web / "storage" / "a1" / "LocalStorage" / "localstorage.sqlite3", 0644);
  make_dir(dir / "elsewhere", 0755);
  fs::create_directory_symlink(dir / "elsewhere", web / "link");

  EXPECT_TRUE(shell::keep_folders_to_owner(web));
  for (const fs::path& d :
       {web, web / "storage", web / "storage" / "a1", web / "storage" / "a1" / "LocalStorage",
        web / "cache", web / "cache" / "WebKitCache"}) {
    EXPECT_EQ(mode_of(d), 0700) << d;
  }
  EXPECT_EQ(mode_of(web / "storage" / "a1" / "LocalStorage" / "localstorage.sqlite3"), 0644);
  EXPECT_EQ(mode_of(dir / "elsewhere"), 0755) << "a link is not followed out of the tree";
}

TEST(KeepFoldersToOwner, TriesEveryFolderAndNamesTheFirstItCouldNotNarrow) {
  testsupport::ScratchDir dir;
  make_dir(dir / "webview" / "a", 0755);
  fs::permissions(dir / "webview", static_cast<fs::perms>(0755), fs::perm_options::replace);
  shell::Status s = shell::keep_folders_to_owner(dir / "webview", ::geteuid() + 1);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.message(), (dir / "webview").string() + ": owned by another user");
  EXPECT_EQ(mode_of(dir / "webview"), 0755);
  EXPECT_EQ(mode_of(dir / "webview" / "a"), 0755);
}

}  // namespace
