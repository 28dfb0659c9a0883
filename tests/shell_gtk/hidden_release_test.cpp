// What the gtk back end's pages give back once no window of the app is on screen,
// on the private Xvfb of this program, with the app's extension of WebKit's web
// process as the build made it: the page's script heap is collected, so what the
// page let go of as its window hid is gone, and each hiding asks once.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../shell/fixture_ui.h"
#include "page_views.h"
#include "shell/backends.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kReleased = "window main: its web process released";

// The fixture UI with the app's web process extension and a short wait before the
// hidden pages give memory back.
shell::ShellConfig config_of(const shelltest::FixtureUi& ui) {
  shell::ShellConfig c = ui.config();
  c.web_process_extensions = BRIMCAST_WEB_PROCESS_EXTENSIONS;
  // The build tree stands for the install prefix: lib/brimcast/web-process below it.
  c.install_prefix = c.web_process_extensions.parent_path().parent_path().parent_path();
  c.hidden_release_delay = 300ms;
  return c;
}

// Runs the app with its main window shown; `on_boot` runs on the main thread once
// the page has booted. A run that never ends ends with exit code 2 after a minute.
shell::RunOutcome run_main_window(shell::App& app, std::function<void(shell::App&)> on_boot,
                                  std::function<void(const shell::Invocation&)> on_report = {}) {
  app.set_command_handler(
      [&app, on_boot, on_report](const shell::Invocation& inv, shell::Reply reply) {
        if (inv.cmd == "echo") {
          reply.ok(inv.args);
          return true;
        }
        if (inv.cmd != "report") {
          return false;
        }
        reply.ok(nullptr);
        if (inv.args.value("kind", "") == "boot") {
          on_boot(app);
        } else if (on_report) {
          on_report(inv);
        }
        return true;
      });
  return app.run([](shell::App& a) {
    a.post_to_main_after(60s, [&a] { a.request_exit(2); });
    shell::WindowOptions main;
    main.label = "main";
    return a.create_window(main).status();
  });
}

// One hiding, one release: each case shows and hides the main window after its page
// booted, and counts how often its web process answered a release by the end.
struct HidingCase {
  const char* what;
  std::function<void(shell::App&, shell::Window&)> act;
  int releases;
};

TEST(GtkHiddenPages, EachHidingOfTheLastWindowAsksItsPagesWebProcessOnce) {
  ASSERT_TRUE(shell::display_available());
  const std::vector<HidingCase> cases = {
      {"hidden", [](shell::App&, shell::Window& w) { EXPECT_TRUE(w.hide()); }, 1},
      {"hidden and shown again at once",
       [](shell::App&, shell::Window& w) {
         EXPECT_TRUE(w.hide());
         EXPECT_TRUE(w.show());
       },
       0},
      {"hidden, then hidden again while hidden",
       [](shell::App& app, shell::Window& w) {
         EXPECT_TRUE(w.hide());
         app.post_to_main_after(1000ms, [&w] { EXPECT_TRUE(w.hide()); });
       },
       1},
      {"hidden, shown again and hidden",
       [](shell::App& app, shell::Window& w) {
         EXPECT_TRUE(w.hide());
         app.post_to_main_after(1000ms, [&w] {
           EXPECT_TRUE(w.show());
           EXPECT_TRUE(w.hide());
         });
       },
       2},
      {"closed", [](shell::App&, shell::Window& w) { EXPECT_TRUE(w.close()); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::LogCapture log("shell", spdlog::level::debug);
    shelltest::FixtureUi ui;
    auto made = shell::make_gtk_app(config_of(ui));
    ASSERT_TRUE(made.has_value()) << made.error();
    std::shared_ptr<shell::Window> window;
    auto outcome = run_main_window(**made, [&](shell::App& app) {
      window = app.get_window("main");
      ASSERT_TRUE(window);
      c.act(app, *window);
      app.post_to_main_after(2500ms, [&app] { app.request_exit(0); });
    });
    EXPECT_EQ(outcome.exit_code, 0);
    window.reset();
    made->reset();
    EXPECT_EQ(log.count(kReleased), static_cast<std::size_t>(c.releases)) << log.text();
  }
}

// A page that lets go of something as its window hides (the web UI drops its charts
// then) sees it collected once the window stays hidden, though the page does
// nothing more: a finalisation callback of the script engine tells.
TEST(GtkHiddenPages, WhatAHiddenPageLetGoOfIsCollected) {
  ASSERT_TRUE(shell::display_available());
  shelltest::FixtureUi ui;
  auto made = shell::make_gtk_app(config_of(ui));
  ASSERT_TRUE(made.has_value()) << made.error();
  bool collected = false;
  constexpr const char* kLetGoWhenHidden = R"(
    const bridge = window.__BRIMCAST_BRIDGE__;
    // Kept alive by the page itself, as a chart's instance is while it is drawn.
    window.chart = { points: Array.from({ length: 200000 }, (_, i) => ({ i })) };
    window.collected = new FinalizationRegistry(() => bridge.invoke('report', { kind: 'collected' }));
    window.collected.register(window.chart, 'chart');
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') window.chart = null;
    });
    // The collections its making started are over before the window hides: the
    // chart lived through them, and a page that does nothing more starts no other.
    await new Promise((settled) => setTimeout(settled, 10000));
    return 'armed';
  )";
  auto outcome = run_main_window(
      **made,
      [&](shell::App& app) {
        WebKitWebView* view = first_web_view();
        ASSERT_NE(view, nullptr);
        run_script(view, kLetGoWhenHidden, [&app](const std::string& answer) {
          EXPECT_EQ(answer, "armed");
          EXPECT_TRUE(app.get_window("main")->hide());
        });
      },
      [&](const shell::Invocation& inv) {
        if (inv.args.value("kind", "") == "collected") {
          collected = true;
          made->get()->request_exit(0);
        }
      });
  EXPECT_EQ(outcome.exit_code, 0) << "the page's garbage was not collected within a minute";
  EXPECT_TRUE(collected);
  made->reset();
}

// The extension runs inside the pages, where it could invoke every command: one
// in a folder that other accounts can write to is not loaded, and the pages run
// without it, as when it is not installed, with one warning naming the folder.
TEST(GtkHiddenPages, AnExtensionOthersCouldHaveWrittenIsNotLoaded) {
  ASSERT_TRUE(shell::display_available());
  testsupport::ScratchDir dir;
  const std::filesystem::path prefix = dir / "prefix";
  const std::filesystem::path folder = prefix / "lib" / "brimcast" / "web-process";
  std::filesystem::create_directories(folder);
  for (const auto& e : std::filesystem::directory_iterator(BRIMCAST_WEB_PROCESS_EXTENSIONS))
    std::filesystem::copy_file(e.path(), folder / e.path().filename());
  std::filesystem::permissions(prefix, static_cast<std::filesystem::perms>(0755));
  std::filesystem::permissions(prefix / "lib", static_cast<std::filesystem::perms>(0777));

  testsupport::LogCapture log("shell", spdlog::level::debug);
  shelltest::FixtureUi ui;
  shell::ShellConfig config = config_of(ui);
  config.web_process_extensions = folder;
  config.install_prefix = prefix;
  auto made = shell::make_gtk_app(config);
  ASSERT_TRUE(made.has_value()) << made.error();
  bool booted = false;
  auto outcome = run_main_window(**made, [&](shell::App& app) {
    booted = true;
    EXPECT_TRUE(app.get_window("main")->hide());
    app.post_to_main_after(2500ms, [&app] { app.request_exit(0); });
  });
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_TRUE(booted);
  made->reset();
  EXPECT_EQ(log.count(kReleased), 0u) << log.text();
  EXPECT_EQ(log.count("the web-process extension in " + folder.string() + " is not loaded: " +
                      (prefix / "lib").string() + " is writable by group or others"),
            1u)
      << log.text();
}

}  // namespace
