// The real binary on the gtk back end ends normally, so the leak checker of a
// sanitized build looks at the caches that GTK, fontconfig and WebKit keep for the
// process's lifetime; they are not ours. The environment entry that tells the
// checker so, with its suppressions written into `dir`.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

inline std::string gtk_leak_suppressions_env(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / "lsan.supp";
  std::ofstream(file) << "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n"
                         "leak:libwebkit2gtk-4.1.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n";
  return "LSAN_OPTIONS=suppressions=" + file.string();
}

}  // namespace testsupport
