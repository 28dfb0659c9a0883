// The gtk back end under a private Xvfb: real GTK windows with WebKit views
// showing the fixture UI from brimcast://localhost/ and talking over the bridge.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../shell/fixture_ui.h"
#include "shell/backends.h"
#include "shell/launcher.h"
#include "support/xvfb.h"

// GTK, fontconfig and WebKit keep process-lifetime caches that the leak
// checker reports at exit; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n";
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path artifacts_dir() {
  const char* src = std::getenv("BRIMCAST_SOURCE_DIR");
  fs::path dir = src != nullptr ? fs::path(src) / "build" / "test-artifacts"
                                : fs::path("build") / "test-artifacts";
  fs::create_directories(dir);
  return dir;
}

TEST(GtkApp, PagesLoadFromTheAppOriginAndTalkOverTheBridge) {
  auto xvfb = testsupport::Xvfb::start();
  ASSERT_TRUE(xvfb) << xvfb.error();
  fs::path home = fs::temp_directory_path() / ("brimcast-gtk-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GDK_BACKEND", "x11", 1);

  ASSERT_TRUE(shell::display_available());
  shelltest::FixtureUi ui;
  auto made = shell::make_gtk_app(ui.config());
  ASSERT_TRUE(made.has_value()) << made.error();
  shell::App& app = **made;

  std::map<std::string, json> boots;
  std::vector<json> events;
  std::optional<json> still_here;
  std::string drag_result;
  fs::path shot = artifacts_dir() / "gtk_main_window.png";
  fs::remove(shot);

  app.set_command_handler([&](const shell::Invocation& inv, shell::Reply reply) {
    if (inv.cmd == "echo") {
      reply.ok(inv.args);
      return true;
    }
    if (inv.cmd != "report") {
      return false;
    }
    reply.ok(nullptr);
    const std::string kind = inv.args.value("kind", "");
    if (kind == "boot") {
      boots[inv.label] = inv.args;
      if (boots.size() == 2) {
        // Only the main window listens to this one.
        EXPECT_TRUE(app.emit_to("main", "fixture://ping", json{{"n", 1}, {"text", "ü ✓"}}));
      }
    } else if (kind == "event") {
      events.push_back(inv.args);
      EXPECT_TRUE(app.emit_to("main", "fixture://leave", nullptr));
    } else if (kind == "still-here") {
      still_here = inv.args;
      // A real click in the main window, which the page answers by asking
      // to drag the window.
      shell::spawn_program({"xdotool", "mousemove", "200", "300", "click", "1"});
    } else if (kind == "drag") {
      drag_result = inv.args.value("result", "");
      // Let the page paint, then keep a picture of the screen.
      g_timeout_add(
          500,
          [](gpointer data) -> gboolean {
            auto* ctx = static_cast<std::pair<shell::App*, fs::path>*>(data);
            shell::run_program({"import", "-window", "root", ctx->second.string()});
            ctx->first->request_exit(0);
            delete ctx;
            return G_SOURCE_REMOVE;
          },
          new std::pair<shell::App*, fs::path>(&app, shot));
    }
    return true;
  });

  auto outcome = app.run([&](shell::App& a) {
    shell::WindowOptions main;
    main.label = "main";
    main.inner_size = {960, 720};
    main.min_inner_size = shell::Size{420, 560};
    auto created = a.create_window(main);
    if (!created) {
      return created.status();
    }
    shell::WindowOptions popover;
    popover.label = "tray-popover";
    popover.page = "/index.html?trayPopover=today";
    popover.inner_size = popover.min_inner_size.emplace(408, 368);
    popover.max_inner_size = popover.inner_size;
    popover.resizable = false;
    popover.decorated = false;
    popover.always_on_top = true;
    popover.visible = false;
    popover.focused = false;
    created = a.create_window(popover);
    if (!created) {
      return created.status();
    }
    // Fail instead of hanging when the pages never answer.
    g_timeout_add_seconds(
        60,
        [](gpointer data) -> gboolean {
          static_cast<shell::App*>(data)->request_exit(2);
          return G_SOURCE_REMOVE;
        },
        &a);
    return shell::Status::ok();
  });
  ASSERT_FALSE(outcome.setup_error.has_value()) << *outcome.setup_error;
  EXPECT_EQ(outcome.exit_code, 0) << "timed out waiting for the pages";

  ASSERT_EQ(boots.count("main"), 1u);
  const json& main = boots["main"];
  EXPECT_EQ(main["transport"], "gtk");
  EXPECT_EQ(main["label"], "main");
  EXPECT_EQ(main["version"], "0.1.1");
  EXPECT_EQ(main["echo"], (json{{"text", "round trip"}, {"n", 42}}));
  EXPECT_EQ(main["refused"], "Command no_such_command not found");
  EXPECT_EQ(main["href"], "brimcast://localhost/index.html");
  // The style sheet applied, its headers came through, and the policy blocked
  // the page's inline script.
  EXPECT_EQ(main["background"], "rgb(29, 53, 87)");
  EXPECT_EQ(main["sheet"],
            (json{{"status", 200}, {"type", "text/css; charset=utf-8"}, {"csp", ui.config().csp}}));
  EXPECT_EQ(main["inlineRan"], false);
  ASSERT_EQ(boots.count("tray-popover"), 1u);
  EXPECT_EQ(boots["tray-popover"]["label"], "tray-popover");
  EXPECT_EQ(boots["tray-popover"]["href"], "brimcast://localhost/index.html?trayPopover=today");

  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["label"], "main");
  EXPECT_EQ(events[0]["payload"], (json{{"n", 1}, {"text", "ü ✓"}}));

  ASSERT_TRUE(still_here.has_value());
  EXPECT_EQ((*still_here)["href"], "brimcast://localhost/index.html");

  EXPECT_EQ(main["dragWithoutPress"], "no mouse button press to drag the window with");
  EXPECT_EQ(drag_result, "ok");

  EXPECT_TRUE(fs::exists(shot)) << "no screenshot at " << shot;
  made->reset();
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
