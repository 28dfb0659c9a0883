#include "shell/trusted_modules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// A module is loaded only from files and folders that no other account can have
// written: each of the folders from the module's up to the install prefix, and
// every file beside the module, owned by root or the user and writable by neither
// group nor others.
TEST(TrustedModules, EveryFileAndFolderUpToThePrefixIsChecked) {
  constexpr uid_t kNobody = 65534;
  testsupport::ScratchDir dir;
  const fs::path prefix = dir / "prefix";
  const fs::path lib = prefix / "lib";
  const fs::path folder = lib / "brimcast" / "web-process";
  const fs::path module = folder / "brimcast-web-process.so";
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string want;  // empty: passes
  };
  const auto mode = [](const fs::path& p, int m) {
    fs::permissions(p, static_cast<fs::perms>(m), fs::perm_options::replace);
  };
  const Case cases[] = {
      // The folders above the prefix are not the app's to judge (/tmp is open to all).
      {"as installed", [] {}, ""},
      {"the module writable by its group", [&] { mode(module, 0664); },
       module.string() + " is writable by group or others"},
      {"another file planted beside it, writable by all",
       [&] {
         std::ofstream(folder / "planted.so") << "x";
         mode(folder / "planted.so", 0666);
       },
       (folder / "planted.so").string() + " is writable by group or others"},
      {"a folder on the way writable by all", [&] { mode(lib, 0777); },
       lib.string() + " is writable by group or others"},
      {"the prefix writable by its group", [&] { mode(prefix, 0775); },
       prefix.string() + " is writable by group or others"},
      {"a module of another account",
       [&] { ASSERT_EQ(::chown(module.c_str(), kNobody, kNobody), 0); },
       module.string() + " belongs to another account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(prefix);
    fs::create_directories(folder);
    std::ofstream(module) << "module";
    for (const fs::path& p : {prefix, lib, lib / "brimcast", folder})
      mode(p, 0755);
    mode(module, 0644);
    if (std::string(c.what) == "a module of another account" && ::geteuid() != 0)
      continue;  // giving a file away needs root
    c.change();
    const shell::Status s = shell::check_trusted_modules(folder, prefix);
    EXPECT_EQ(s.message(), c.want);
    EXPECT_EQ(s.is_ok(), c.want.empty());
  }
  // A prefix the folder is not under is no prefix of it.
  EXPECT_EQ(shell::check_trusted_modules(folder, dir / "elsewhere").message(),
            folder.string() + " is not under " + (dir / "elsewhere").string());
}

}  // namespace
