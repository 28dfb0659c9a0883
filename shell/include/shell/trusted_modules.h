// Whether the code in a folder may be loaded into a process of ours (the app's
// extension of WebKit's web process, which runs inside the pages and can invoke
// every command): the folder's files, and every folder from it up to the install
// prefix, must be owned by root or the user and writable by neither group nor
// others, so no other account can have planted or swapped a module there.
//
// Free function over the file system; safe from any thread.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>

#include "shell/result.h"

namespace shell {

// Checks the files in `folder` and the folders from `folder` up to `top` (both
// included; `top` must be `folder` or one of its parents). Fails naming the first
// that does not pass: "{path} belongs to another account", "{path} is writable by
// group or others", or the file system's error.
Status check_trusted_modules(const std::filesystem::path& folder, const std::filesystem::path& top,
                             uid_t user = ::geteuid());

}  // namespace shell
