// Folders and files that hold the user's data (the store, the device identity,
// the web view's data) are private to the user whatever the umask: our folders
// are made 0700 and our files 0600, and what an older build left readable by
// others is narrowed to its owner's bits. Folders that have to be made on the
// way (~/.local/share, ~/.config on a new account) are made 0700 too, as the XDG
// base-directory rules ask of them; folders that exist keep their modes, and a
// path another user owns is left alone.
//
// Free functions over the file system; safe from any thread.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "shell/result.h"

namespace shell {

// Makes `dir` when it is missing, and the parents it needs, each 0700. Existing
// folders are left as they are. Returns the file system's error, empty on success.
std::error_code create_private_dir(const std::filesystem::path& dir);

// Drops the group and other bits of the file or folder at `path` (following a
// link) when it has any, leaving the owner's as they are: 0755 becomes 0700,
// 0644 becomes 0600. Nothing there, or nothing to drop, is success. It fails,
// and changes nothing, when `path` is not owned by `owner` (the running user;
// a test names another) or the file system refuses (a read-only mount); the
// error says which.
Status keep_to_owner(const std::filesystem::path& path, uid_t owner = ::geteuid());

// keep_to_owner on `dir` and on every folder below it (not on the files, and
// not through links). After trying them all, the first failure as "<folder>:
// <reason>".
Status keep_folders_to_owner(const std::filesystem::path& dir, uid_t owner = ::geteuid());

}  // namespace shell
