// The real binary on the gtk back end under a private Xvfb: the main window opens
// with the embedded UI served from the asset table.
// A screenshot is kept in build/test-artifacts/ to show it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/running_app.h"
#include "config/app_config.h"
#include "shell/launcher.h"
#include "support/app_env.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;

fs::path artifacts_dir() {
  const char* src = std::getenv("BRIMCAST_SOURCE_DIR");
  fs::path dir = (src ? fs::path(src) : fs::current_path()) / "build" / "test-artifacts";
  fs::create_directories(dir);
  return dir;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GtkMainWindow, OpensTheMainWindowWithTheEmbeddedUi) {
  bool has_index = false;
  for (const auto& a : config::embedded_assets())
    has_index |= a.path == "/index.html";
  if (!has_index)
    GTEST_SKIP() << "built without a UI";
  ASSERT_TRUE(fs::exists(apptest::brimcast_binary()));

  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  testsupport::IsolatedUserDirs dirs;
  const fs::path log = dirs.root.path() / "stderr.log";
  apptest::RunningApp app({"--backend=gtk"},
                          {"DISPLAY=" + xvfb->display(), "NO_AT_BRIDGE=1", "GDK_BACKEND=x11",
                           "XDG_CACHE_HOME=" + (dirs.root.path() / "cache").string()},
                          log);
  ASSERT_TRUE(app.started());

  // Start-up created the window and told the page its mode.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string emitted = "lifecycle.setup_main_window: emitted app://startup-mode";
  while (read_all(log).find(emitted) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline &&
         !app.wait_exit(std::chrono::milliseconds(0))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::string text = read_all(log);
  ASSERT_NE(text.find(emitted), std::string::npos) << text;
  EXPECT_NE(text.find("startup_mode=onboarding visible=true"), std::string::npos) << text;

  // The page from the embedded table paints the onboarding window (960 x 720 at the
  // top left of an otherwise black screen): wait until that area shows more than a
  // flat colour, and keep the picture.
  const fs::path shot = artifacts_dir() / "app_gtk_main_window.png";
  int colours = 0;
  while (std::chrono::steady_clock::now() < deadline && colours < 16) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fs::remove(shot);
    const auto grab = shell::run_program(
        {"env", "DISPLAY=" + xvfb->display(), "import", "-window", "root", shot.string()});
    ASSERT_TRUE(grab.succeeded()) << grab.start_error;
    const fs::path count = dirs.root.path() / "colours.txt";
    const auto counted = shell::run_program({"convert", shot.string(), "-crop", "960x720+0+0",
                                             "-format", "%k", "info:" + count.string()});
    ASSERT_TRUE(counted.succeeded());
    colours = std::atoi(read_all(count).c_str());
  }
  EXPECT_GE(colours, 16) << "the main window stayed blank; see " << shot;
  EXPECT_TRUE(fs::is_regular_file(dirs.data / "com.brimcast.desktop" / "brimcast.db"));
}

}  // namespace
