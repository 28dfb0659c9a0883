// `cmake --install` of this build tree into a temporary prefix: the executable,
// the launcher entry and the icon set land where a desktop looks for them, both
// desktop entries pass desktop-file-validate, and the installed executable runs
// and writes its launch-at-login entry for its own path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "repos/settings.h"
#include "support/app_env.h"

namespace {

namespace fs = std::filesystem;
using apptest::RunningApp;
using namespace std::chrono_literals;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The keys of the "[Desktop Entry]" group.
std::map<std::string, std::string> entry_keys(const std::string& text) {
  std::map<std::string, std::string> keys;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    if (const auto eq = line.find('='); eq != std::string::npos)
      keys[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return keys;
}

using apptest::Finished;

// Runs a program to its end with standard error joined to its output.
Finished run_to_end(const fs::path& program, std::vector<std::string> args,
                    const fs::path& scratch) {
  const fs::path err = scratch / "run-stderr.txt";
  Finished r = apptest::run_to_end(program, std::move(args), {}, err);
  r.out += read_all(err);
  return r;
}

// desktop-file-validate says nothing about a valid entry.
void expect_valid(const fs::path& entry, const fs::path& scratch) {
  const fs::path validator = "/usr/bin/desktop-file-validate";
  ASSERT_TRUE(fs::exists(validator)) << "desktop-file-utils is missing (scripts/deps)";
  const Finished r = run_to_end(validator, {entry.string()}, scratch);
  EXPECT_TRUE(r.ok()) << entry << ":\n" << r.out;
  EXPECT_EQ(r.out, "") << entry;
}

// Width and height from a PNG file's header chunk.
std::pair<uint32_t, uint32_t> png_size(const fs::path& p) {
  const std::string b = read_all(p);
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0)
    return {0, 0};
  auto be32 = [&b](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
      v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(Install, PutsTheExecutableLauncherAndIconsUnderThePrefix) {
  testsupport::IsolatedUserDirs dirs;
  const fs::path prefix = dirs.root.path() / "prefix dir";  // a space, as in a home folder
  const Finished installed =
      run_to_end(BRIMCAST_CMAKE_COMMAND,
                 {"--install", BRIMCAST_BUILD_DIR, "--prefix", prefix.string()}, dirs.root.path());
  ASSERT_TRUE(installed.ok()) << installed.out;

  const std::string id = config::app_config().identifier;
  const fs::path exe = prefix / "bin" / "brimcast";
  ASSERT_TRUE(fs::is_regular_file(exe)) << installed.out;
  EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);

  for (const auto& [size, pixels] :
       {std::pair{"32x32", 32u}, std::pair{"128x128", 128u}, std::pair{"256x256", 256u}}) {
    const fs::path icon = prefix / "share/icons/hicolor" / size / "apps" / (id + ".png");
    EXPECT_EQ(png_size(icon), std::make_pair(pixels, pixels)) << icon;
  }

  const fs::path launcher = prefix / "share/applications" / (id + ".desktop");
  ASSERT_TRUE(fs::is_regular_file(launcher)) << installed.out;
  const std::string launcher_text = read_all(launcher);
  auto keys = entry_keys(launcher_text);
  EXPECT_EQ(launcher_text.rfind("[Desktop Entry]\n", 0), 0u) << launcher_text;
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Name"], "Brimcast");
  EXPECT_EQ(keys["Comment"], config::app_config().description);
  // The path holds a space: quoted, as the desktop entry format wants.
  EXPECT_EQ(keys["Exec"], "\"" + exe.string() + "\"");
  EXPECT_EQ(keys["Icon"], "com.brimcast.desktop");
  EXPECT_EQ(keys["Categories"], "Utility;");
  EXPECT_EQ(keys["StartupWMClass"], "Brimcast");
  expect_valid(launcher, dirs.root.path());

  // Only those files: nothing else of the build (libraries, tests, tools) is installed;
  // the extension of WebKit's web process the executable loads lies beside bin/.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(prefix))
    if (e.is_regular_file())
      files.push_back(fs::relative(e.path(), prefix).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{
                       "bin/brimcast",
                       "lib/brimcast/web-process/brimcast-web-process.so",
                       "share/applications/" + id + ".desktop",
                       "share/icons/hicolor/128x128/apps/" + id + ".png",
                       "share/icons/hicolor/256x256/apps/" + id + ".png",
                       "share/icons/hicolor/32x32/apps/" + id + ".png",
                   }));

  // The installed executable answers, and an install that launches at login
  // rewrites the entry an older build left, for the installed path, with the
  // launcher's icon and window class.
  const Finished version = run_to_end(exe, {"--version"}, dirs.root.path());
  EXPECT_TRUE(version.ok()) << version.out;
  EXPECT_EQ(version.out, "Brimcast " + config::app_config().version + "\n");

  {
    auto db = db::AppDb::open(dirs.data / id);
    ASSERT_TRUE(db) << db.error().to_string();
    ASSERT_TRUE(repos::settings::set_setting(**db, "launch_on_login", "true"));
  }
  const fs::path autostart = dirs.config / "autostart" / (id + ".desktop");
  fs::create_directories(autostart.parent_path());
  std::ofstream(autostart) << "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Brimcast\n"
                              "Exec=/old/place/brimcast\nTerminal=false\nNoDisplay=false\n"
                              "X-GNOME-Autostart-enabled=true\n";
  const fs::path log = dirs.root.path() / "installed.log";
  RunningApp app(exe, {"--backend=loopback"}, {}, log);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(apptest::parse_start_line(app.read_line(60s))) << read_all(log);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (read_all(autostart).find("StartupWMClass") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  keys = entry_keys(read_all(autostart));
  EXPECT_EQ(keys["Exec"], "\"" + exe.string() + "\"") << read_all(autostart);
  EXPECT_EQ(keys["Icon"], "com.brimcast.desktop");
  EXPECT_EQ(keys["StartupWMClass"], "Brimcast");
  EXPECT_EQ(keys["X-GNOME-Autostart-enabled"], "true");
  expect_valid(autostart, dirs.root.path());
}

}  // namespace
