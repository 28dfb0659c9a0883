// The gtk back end under a private Xvfb: real GTK windows with WebKit views
// showing the fixture UI from brimcast://localhost/ and talking over the bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../shell/fixture_ui.h"
#include "page_views.h"
#include "shell/backends.h"
#include "shell/launcher.h"
#include "support/tray_host.h"
#include "support/window_manager.h"
#include "support/xvfb.h"
// Xlib defines macros (Bool, None, Status) that clash with other headers:
// include it last.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status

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

// One private X server and one isolated home for the whole program: GTK
// opens its display once per process.
class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    auto started = testsupport::Xvfb::start();
    ASSERT_TRUE(started) << started.error();
    xvfb_.emplace(std::move(started).value());
    home_ = fs::temp_directory_path() / ("brimcast-gtk-" + std::to_string(::getpid()));
    fs::create_directories(home_);
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    // No session bus to autolaunch on the display, for the windows' web engine.
    ::setenv("DBUS_SESSION_BUS_ADDRESS",
             ("unix:path=" + (home_ / "no-session-bus").string()).c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  static fs::path home() { return home_; }

 private:
  std::optional<testsupport::Xvfb> xvfb_;
  static inline fs::path home_;
};

[[maybe_unused]] auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

fs::path artifacts_dir() {
  const char* src = std::getenv("BRIMCAST_SOURCE_DIR");
  fs::path dir = src != nullptr ? fs::path(src) / "build" / "test-artifacts"
                                : fs::path("build") / "test-artifacts";
  fs::create_directories(dir);
  return dir;
}

// Ends the run with exit code 2 after a minute, so a test fails instead of hanging
// when the pages never answer.
void fail_after_a_minute(shell::App& app) {
  g_timeout_add_seconds(
      60,
      [](gpointer data) -> gboolean {
        static_cast<shell::App*>(data)->request_exit(2);
        return G_SOURCE_REMOVE;
      },
      &app);
}

TEST(GtkApp, PagesLoadFromTheAppOriginAndTalkOverTheBridge) {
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
    fail_after_a_minute(a);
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
}

fs::path local_storage_file() {
  return DesktopEnvironment::home() / "data" / "com.brimcast.desktop" / "webview" / "localstorage" /
         "brimcast_localhost_0.localstorage";
}

// Whether the app origin's local-storage file holds `key` yet: WebKit writes it
// from its network process a moment after the page set it.
bool stored_on_disk(const std::string& key) {
  sqlite3* db = nullptr;
  bool found = false;
  if (sqlite3_open_v2(local_storage_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM ItemTable WHERE key = ?1", -1, &st, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return found;
}

// Runs the fixture's main window once and returns its boot report, once what the
// page stored has reached the disk.
json boot_once(const shelltest::FixtureUi& ui) {
  auto made = shell::make_gtk_app(ui.config());
  EXPECT_TRUE(made.has_value());
  if (!made) {
    return nullptr;
  }
  shell::App& app = **made;
  json boot;
  app.set_command_handler([&](const shell::Invocation& inv, shell::Reply reply) {
    if (inv.cmd != "report" && inv.cmd != "echo") {
      return false;
    }
    reply.ok(inv.cmd == "echo" ? nlohmann::ordered_json(inv.args) : nullptr);
    if (inv.args.value("kind", "") == "boot") {
      boot = inv.args;
      g_timeout_add(
          50,
          [](gpointer data) -> gboolean {
            if (!stored_on_disk("fixture-persist")) {
              return G_SOURCE_CONTINUE;
            }
            static_cast<shell::App*>(data)->request_exit(0);
            return G_SOURCE_REMOVE;
          },
          &app);
    }
    return true;
  });
  auto outcome = app.run([](shell::App& a) {
    shell::WindowOptions main;
    main.label = "persist";  // a storage key of its own
    fail_after_a_minute(a);
    return a.create_window(main).status();
  });
  EXPECT_EQ(outcome.exit_code, 0);
  return boot;
}

TEST(GtkApp, LocalStorageOfThePagesPersistsInTheAppDataFolder) {
  shelltest::FixtureUi ui;
  ASSERT_TRUE(shell::display_available());
  json first = boot_once(ui);
  json second = boot_once(ui);
  EXPECT_EQ(first.value("stored", json()), nullptr);
  EXPECT_EQ(second.value("stored", json()), "kept") << second.dump();
  EXPECT_TRUE(fs::exists(local_storage_file()));
}

// Runs the app with one window labelled "main" (titled `title`) until it is asked
// to exit (or a minute has passed).
shell::RunOutcome run_with_main_window(shell::App& app, const std::string& title = "") {
  return app.run([&title](shell::App& a) {
    shell::WindowOptions main;
    main.label = "main";
    main.title = title;
    fail_after_a_minute(a);
    return a.create_window(main).status();
  });
}

// Where a script run by run_script_then_exit leaves its result.
struct ScriptProbe {
  shell::App* app = nullptr;
  std::string answer;  // the result as text, or "script failed: ..."
};

// Runs `script` in `view`; once it has finished, its result goes to the probe and
// the app is asked to exit.
void run_script_then_exit(WebKitWebView* view, const char* script, ScriptProbe* probe) {
  run_script(view, script, [probe](std::string answer) {
    probe->answer = std::move(answer);
    probe->app->request_exit(0);
  });
}

// What a dialog of the app showed, and the page's answer once it was given.
struct AnsweredDialog {
  std::string title;
  std::string text;
  bool modal = false;
  bool of_the_page = false;  // transient for the page's window
  bool with_cancel = false;
  std::string page_got;
  // What a screen reader hears it called, and the answer Return gives: the focused
  // button's, which is also the default.
  std::string accessible_name;
  int focused_answer = GTK_RESPONSE_NONE;
  int default_answer = GTK_RESPONSE_NONE;
};

// Runs `script` (a function body) in the page and answers the dialog it opens
// with `response`; calls `done` with what was seen.
void answer_from_page(WebKitWebView* view, const std::string& script, GtkResponseType response,
                      std::function<void(AnsweredDialog)> done) {
  struct Run {
    WebKitWebView* view;
    GtkResponseType response;
    std::function<void(AnsweredDialog)> done;
    AnsweredDialog seen;
  };
  auto* run = new Run{view, response, std::move(done), {}};
  run_script(view, script, [run](std::string got) {
    run->seen.page_got = std::move(got);
    run->done(std::move(run->seen));
    delete run;
  });
  // The dialog maps while the page waits for it.
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Run*>(data);
        GtkWidget* page_window = gtk_widget_get_toplevel(GTK_WIDGET(r->view));
        GList* toplevels = gtk_window_list_toplevels();
        GtkMessageDialog* dialog = nullptr;
        for (GList* t = toplevels; t != nullptr && dialog == nullptr; t = t->next) {
          if (GTK_IS_MESSAGE_DIALOG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data))) {
            dialog = GTK_MESSAGE_DIALOG(t->data);
          }
        }
        g_list_free(toplevels);
        if (dialog == nullptr) {
          return G_SOURCE_CONTINUE;
        }
        GtkWindow* w = GTK_WINDOW(dialog);
        r->seen.title = gtk_window_get_title(w) != nullptr ? gtk_window_get_title(w) : "";
        gchar* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        r->seen.text = text != nullptr ? text : "";
        g_free(text);
        r->seen.modal = gtk_window_get_modal(w) != FALSE;
        r->seen.of_the_page = GTK_WIDGET(gtk_window_get_transient_for(w)) == page_window;
        r->seen.with_cancel =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL) != nullptr;
        const char* name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(dialog)));
        r->seen.accessible_name = name != nullptr ? name : "";
        if (GtkWidget* focused = gtk_window_get_focus(w)) {
          r->seen.focused_answer = gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), focused);
        }
        if (GtkWidget* fallback = gtk_window_get_default_widget(w)) {
          r->seen.default_answer = gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), fallback);
        }
        gtk_dialog_response(GTK_DIALOG(dialog), r->response);
        return G_SOURCE_REMOVE;
      },
      run);
}

// The page's alert() and confirm() are the app's dialogs, and the answer given
// there is what the page gets.
TEST(GtkApp, APagesAlertAndConfirmAskInDialogsOfTheApp) {
  ASSERT_TRUE(shell::display_available());
  shelltest::FixtureUi ui;
  auto made = shell::make_gtk_app(ui.config());
  ASSERT_TRUE(made.has_value()) << made.error();
  shell::App& app = **made;

  struct Case {
    const char* script;
    GtkResponseType response;
    AnsweredDialog expected;
  };
  // A confirmation answers Cancel to Return: deleting takes choosing OK.
  const AnsweredDialog confirm{
      "Brimcast",          "Delete it all?",   true, true, true, "", "Brimcast",
      GTK_RESPONSE_CANCEL, GTK_RESPONSE_CANCEL};
  auto answered = [](AnsweredDialog d, const char* page_got) {
    d.page_got = page_got;
    return d;
  };
  const std::vector<Case> cases = {
      {"return confirm('Delete it all?')", GTK_RESPONSE_OK, answered(confirm, "true")},
      {"return confirm('Delete it all?')", GTK_RESPONSE_CANCEL, answered(confirm, "false")},
      {"return confirm('Delete it all?')", GTK_RESPONSE_DELETE_EVENT, answered(confirm, "false")},
      {"return String(alert('It is done.'))",
       GTK_RESPONSE_OK,
       {"Brimcast", "It is done.", true, true, false, "undefined", "Brimcast", GTK_RESPONSE_OK,
        GTK_RESPONSE_OK}},
  };
  std::vector<AnsweredDialog> seen;
  std::function<void(WebKitWebView*)> next = [&](WebKitWebView* view) {
    if (seen.size() == cases.size()) {
      app.request_exit(0);
      return;
    }
    const Case& c = cases[seen.size()];
    answer_from_page(view, c.script, c.response, [&, view](AnsweredDialog d) {
      seen.push_back(std::move(d));
      next(view);
    });
  };
  app.set_command_handler([&](const shell::Invocation& inv, shell::Reply reply) {
    if (inv.cmd != "report" && inv.cmd != "echo") {
      return false;
    }
    reply.ok(inv.cmd == "echo" ? nlohmann::ordered_json(inv.args) : nullptr);
    if (inv.args.value("kind", "") == "boot") {
      app.post_to_main([&] {
        WebKitWebView* view = first_web_view();
        ASSERT_NE(view, nullptr);
        next(view);
      });
    }
    return true;
  });
  auto outcome = run_with_main_window(app, "the page's window");
  EXPECT_EQ(outcome.exit_code, 0) << "timed out waiting for the dialogs";
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& want = cases[i].expected;
    const auto& got = seen[i];
    EXPECT_EQ(
        std::tie(got.title, got.text, got.modal, got.of_the_page, got.with_cancel, got.page_got,
                 got.accessible_name, got.focused_answer, got.default_answer),
        std::tie(want.title, want.text, want.modal, want.of_the_page, want.with_cancel,
                 want.page_got, want.accessible_name, want.focused_answer, want.default_answer))
        << cases[i].script << " answered " << cases[i].response;
  }
  made->reset();
}

// A page of another origin (here http://127.0.0.1/) posting to the bridge's message
// handler gets a refusal, and the command handler never sees the message. The
// view's navigation guard is taken off first, so that only the bridge's own check
// stands between that page and the commands.
TEST(GtkApp, TheBridgeRefusesMessagesFromAnotherOrigin) {
  ASSERT_TRUE(shell::display_available());
  shelltest::FixtureUi ui;
  auto made = shell::make_gtk_app(ui.config());
  ASSERT_TRUE(made.has_value()) << made.error();
  shell::App& app = **made;

  ScriptProbe probe{&app, {}};
  std::vector<std::string> foreign_commands;
  WebKitWebView* view = nullptr;

  const auto on_foreign_loaded = +[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
    // The app's own page may still be finishing its load when this is connected.
    const char* uri = webkit_web_view_get_uri(v);
    if (event != WEBKIT_LOAD_FINISHED || uri == nullptr ||
        std::string_view(uri) != "http://127.0.0.1/") {
      return;
    }
    run_script_then_exit(v,
                         "return await window.webkit.messageHandlers.brimcast.postMessage("
                         "JSON.stringify({cmd: 'echo', args: {from: 'foreign'}}));",
                         static_cast<ScriptProbe*>(data));
  };

  app.set_command_handler([&](const shell::Invocation& inv, shell::Reply reply) {
    if (inv.cmd != "report" && inv.cmd != "echo") {
      return false;
    }
    if (inv.args.value("from", "") == "foreign") {
      foreign_commands.push_back(inv.cmd);
    }
    reply.ok(inv.cmd == "echo" ? nlohmann::ordered_json(inv.args) : nullptr);
    if (inv.args.value("kind", "") == "boot" && view == nullptr) {
      app.post_to_main([&] {
        view = first_web_view();
        ASSERT_NE(view, nullptr);
        const guint decide = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
        while (const gulong h = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, decide, 0, nullptr,
                                                      nullptr, nullptr)) {
          g_signal_handler_disconnect(view, h);
        }
        g_signal_connect(view, "load-changed", G_CALLBACK(on_foreign_loaded), &probe);
        webkit_web_view_load_html(view, "<p>another site</p>", "http://127.0.0.1/");
      });
    }
    return true;
  });
  auto outcome = run_with_main_window(app);
  EXPECT_EQ(outcome.exit_code, 0) << "timed out waiting for the foreign page";
  EXPECT_EQ(probe.answer,
            R"({"error":"commands are only accepted from the app's own pages","ok":false})");
  EXPECT_TRUE(foreign_commands.empty());
  made->reset();
}

// The bridge reads a page's message as outside JSON: an argument nested past 64
// levels reaches the command left out under its key; too deep anywhere else, the
// message is refused with the bridge's own text. No depth takes the app down.
TEST(GtkApp, BridgeMessagesNestedTooDeepAreRefused) {
  ASSERT_TRUE(shell::display_available());
  shelltest::FixtureUi ui;
  auto made = shell::make_gtk_app(ui.config());
  ASSERT_TRUE(made.has_value()) << made.error();
  shell::App& app = **made;

  ScriptProbe probe{&app, {}};
  bool asked = false;
  app.set_command_handler([&](const shell::Invocation& inv, shell::Reply reply) {
    if (inv.cmd == "types") {  // each argument's JSON type ("discarded": left out)
      json types = json::object();
      for (const auto& [key, value] : inv.args.items()) {
        types[key] = value.type_name();
      }
      reply.ok(types);
      return true;
    }
    if (inv.cmd != "report" && inv.cmd != "echo") {
      return false;
    }
    reply.ok(inv.cmd == "echo" ? nlohmann::ordered_json(inv.args) : nullptr);
    if (inv.args.value("kind", "") != "boot" || asked) {
      return true;
    }
    asked = true;
    app.post_to_main([&] {
      WebKitWebView* view = first_web_view();
      ASSERT_NE(view, nullptr);
      run_script_then_exit(
          view,
          "const nested = (n) => '['.repeat(n) + ']'.repeat(n);"
          "const post = (m) => window.webkit.messageHandlers.brimcast.postMessage(m);"
          "const withArg = (a) => '{\"cmd\":\"types\",\"args\":{\"n\":1,\"a\":' + a + '}}';"
          "return JSON.stringify(await Promise.all(["
          "  post(withArg(nested(62))), post(withArg(nested(63))),"
          "  post(withArg(nested(100000))),"
          "  post('{\"cmd\":\"types\",\"label\":' + nested(64) + '}'),"
          "  post('['.repeat(1 << 20))]));",
          &probe);
    });
    return true;
  });
  auto outcome = run_with_main_window(app);
  EXPECT_EQ(outcome.exit_code, 0) << "timed out waiting for the page";
  const std::string left_out = R"({"ok":true,"value":{"a":"discarded","n":"number"}})";
  const std::string refused =
      R"({"error":"invalid invocation: nested deeper than 64 levels","ok":false})";
  EXPECT_EQ(probe.answer, json({R"({"ok":true,"value":{"a":"array","n":"number"}})", left_out,
                                left_out, refused, refused})
                              .dump());
  made->reset();
}

// The web view of the toplevel window titled `title`, or null.
WebKitWebView* web_view_titled(const std::string& title) {
  WebKitWebView* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t != nullptr && found == nullptr; t = t->next) {
    const char* t_title = gtk_window_get_title(GTK_WINDOW(t->data));
    if (t_title != nullptr && title == t_title) {
      found = find_web_view(GTK_WIDGET(t->data));
    }
  }
  g_list_free(toplevels);
  return found;
}

// Whether this machine offers a DRM render node: a GPU the pages could be drawn on.
bool render_node_present() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) {
      return true;
    }
  }
  return false;
}

// The colour of one pixel of a mapped window, as the X server holds it.
std::optional<std::array<int, 3>> pixel_of(GtkWidget* window, int x, int y) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr || !gtk_widget_get_mapped(window)) {
    return std::nullopt;
  }
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, x, y, 1, 1);
  if (shot == nullptr) {
    return std::nullopt;
  }
  const guchar* p = gdk_pixbuf_get_pixels(shot);
  std::array<int, 3> rgb{p[0], p[1], p[2]};
  g_object_unref(shot);
  return rgb;
}

// What a page costs once its window is hidden: with no GPU the pages are drawn
// without a compositor (whose software textures and tiles a hidden page would
// keep), and a page made later in the shared web process, hidden first as the
// popover is, is still drawn once shown.
TEST(GtkApp, WithoutAGpuPagesAreDrawnWithoutACompositor) {
  ASSERT_TRUE(shell::display_available());
  shelltest::FixtureUi ui;
  auto made = shell::make_gtk_app(ui.config());
  ASSERT_TRUE(made.has_value()) << made.error();
  shell::App& app = **made;
  const std::string main_title = "brimcast main " + std::to_string(::getpid());
  const std::string later_title = "brimcast later " + std::to_string(::getpid());

  struct Seen {
    shell::App* app = nullptr;
    GtkWidget* later = nullptr;
    std::optional<std::array<int, 3>> pixel;
  } seen{&app, nullptr, std::nullopt};
  std::vector<WebKitHardwareAccelerationPolicy> policies;

  app.set_command_handler([&](const shell::Invocation& inv, shell::Reply reply) {
    if (inv.cmd != "report" && inv.cmd != "echo") {
      return false;
    }
    reply.ok(inv.cmd == "echo" ? nlohmann::ordered_json(inv.args) : nullptr);
    if (inv.args.value("kind", "") != "boot") {
      return true;
    }
    if (inv.label == "main") {
      shell::WindowOptions later;
      later.label = "later";
      later.title = later_title;
      later.inner_size = {408, 368};
      later.visible = false;
      later.focused = false;
      auto created = app.create_window(later);
      EXPECT_TRUE(created) << created.status().message();
      if (created) {
        EXPECT_TRUE((*created)->show());
      }
      return true;
    }
    for (const std::string& title : {main_title, later_title}) {
      WebKitWebView* view = web_view_titled(title);
      if (view == nullptr) {
        ADD_FAILURE() << "no view in the window " << title;
        app.request_exit(3);
        return true;
      }
      policies.push_back(
          webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view)));
    }
    seen.later = gtk_widget_get_toplevel(GTK_WIDGET(web_view_titled(later_title)));
    // Drawn once the page's own background shows in the window's corner.
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<Seen*>(data);
          s->pixel = pixel_of(s->later, 400, 360);
          if (s->pixel == std::array<int, 3>{29, 53, 87}) {
            s->app->request_exit(0);
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        &seen);
    return true;
  });
  auto outcome = run_with_main_window(app, main_title);
  EXPECT_EQ(outcome.exit_code, 0) << "the later page was never drawn";
  ASSERT_TRUE(seen.pixel.has_value());
  EXPECT_EQ(*seen.pixel, (std::array<int, 3>{29, 53, 87}));
  made->reset();
  if (render_node_present()) {
    GTEST_SKIP() << "a GPU is present: the engine's own drawing stands";
  }
  EXPECT_EQ(policies, (std::vector<WebKitHardwareAccelerationPolicy>(
                          2, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER)));
}

}  // namespace

namespace {

// Asks the toplevel window titled `title` to close, the way a window manager
// does: a WM_DELETE_WINDOW client message.
bool send_delete_request(const std::string& title) {
  const char* name_of_display = std::getenv("DISPLAY");
  const std::string display = name_of_display != nullptr ? name_of_display : "";
  const unsigned long window = testsupport::toplevel_titled(display, title);
  return window != 0 && testsupport::request_close(display, window);
}

TEST(GtkApp, CloseRequestsGoToTheWindowEventHandler) {
  shelltest::FixtureUi ui;
  ASSERT_TRUE(shell::display_available());
  auto made = shell::make_gtk_app(ui.config());
  ASSERT_TRUE(made.has_value()) << made.error();
  shell::App& app = **made;
  const std::string title = "brimcast close " + std::to_string(::getpid());

  std::vector<shell::WindowEventKind> seen;
  bool hidden_after_first = false;
  app.set_window_event_handler([&](const shell::WindowEvent& e) {
    if (e.label != "main") {
      return shell::EventResponse::Default;
    }
    seen.push_back(e.kind);
    if (e.kind == shell::WindowEventKind::CloseRequested) {
      int closes = static_cast<int>(
          std::count(seen.begin(), seen.end(), shell::WindowEventKind::CloseRequested));
      if (closes == 1) {
        // First time: keep the window, hide it, and ask again.
        EXPECT_TRUE(app.get_window("main")->hide());
        hidden_after_first = !*app.get_window("main")->is_visible();
        app.post_to_main([&] { EXPECT_TRUE(send_delete_request(title)); });
        return shell::EventResponse::PreventDefault;
      }
    }
    if (e.kind == shell::WindowEventKind::Destroyed) {
      app.request_exit(0);
    }
    return shell::EventResponse::Default;
  });
  app.set_command_handler([&](const shell::Invocation& inv, shell::Reply reply) {
    if (inv.cmd != "report" && inv.cmd != "echo") {
      return false;
    }
    reply.ok(inv.cmd == "echo" ? nlohmann::ordered_json(inv.args) : nullptr);
    if (inv.args.value("kind", "") == "boot") {
      EXPECT_TRUE(send_delete_request(title));
    }
    return true;
  });
  auto outcome = run_with_main_window(app, title);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_TRUE(hidden_after_first);
  std::vector<shell::WindowEventKind> closes;
  for (auto k : seen) {
    if (k != shell::WindowEventKind::Focused && k != shell::WindowEventKind::Unfocused) {
      closes.push_back(k);
    }
  }
  EXPECT_EQ(closes, (std::vector<shell::WindowEventKind>{shell::WindowEventKind::CloseRequested,
                                                         shell::WindowEventKind::CloseRequested,
                                                         shell::WindowEventKind::Destroyed}));
  EXPECT_EQ(app.get_window("main"), nullptr);
}

// Under a window manager a minimised window is not visible (what the tray's clicks
// decide by), and showing it restores it.
TEST(GtkApp, AMinimisedWindowIsNotVisibleAndShowingRestoresIt) {
  shelltest::FixtureUi ui;
  ASSERT_TRUE(shell::display_available());
  const std::string display = std::getenv("DISPLAY");
  testsupport::WindowManager openbox(display);
  ASSERT_TRUE(openbox.started());
  auto made = shell::make_gtk_app(ui.config());
  ASSERT_TRUE(made.has_value()) << made.error();
  shell::App& app = **made;
  const std::string title = "brimcast minimise " + std::to_string(::getpid());
  // The X window the window manager minimises: the one with our title.
  auto client = [&] { return testsupport::toplevel_titled(display, title); };

  // Each step waits for the state it needs; a step the window never gets past
  // ends the run after a minute with its name.
  enum class Step { Shown, Minimising, Restoring, Done } step = Step::Shown;
  const char* const waiting_for[] = {"the window on screen",
                                     "the minimised window to count as not visible",
                                     "the window restored and visible", ""};
  unsigned long window = 0;
  auto outcome = app.run([&](shell::App& a) {
    shell::WindowOptions main;
    main.label = "main";
    main.title = title;
    fail_after_a_minute(a);
    if (auto created = a.create_window(main); !created)
      return created.status();
    // Looks at the window every 50 ms and takes the next step once it is due.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
          return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE
                                                                : G_SOURCE_REMOVE;
        },
        new std::function<bool()>([&] {
          auto w = app.get_window("main");
          auto visible = w->is_visible();
          switch (step) {
            case Step::Shown:
              if (*visible && (window = client()) != 0 &&
                  !testsupport::minimised(display, window)) {
                shell::spawn_program({"xdotool", "windowminimize", std::to_string(window)});
                step = Step::Minimising;
              }
              break;
            case Step::Minimising:
              if (!*visible && testsupport::minimised(display, window)) {
                EXPECT_TRUE(w->show());
                step = Step::Restoring;
              }
              break;
            case Step::Restoring:
              if (*visible && !testsupport::minimised(display, window)) {
                step = Step::Done;
                app.request_exit(0);
              }
              break;
            case Step::Done:
              break;
          }
          return step != Step::Done;
        }),
        [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
    return shell::Status::ok();
  });
  ASSERT_FALSE(outcome.setup_error.has_value()) << *outcome.setup_error;
  EXPECT_EQ(outcome.exit_code, 0) << "still waiting for " << waiting_for[static_cast<int>(step)];
}

// A request that fails outside GDK's traps has its error told late, when Xlib next
// reads from the server: often while one of GDK's traps is pushed, with GDK's own
// handler in place, which ends the process for an error no trap of its own covers.
// The app logs such an error and goes on, and the trap still gets its own errors.
TEST(GtkApp, AnXErrorToldInsideAnotherRequestsTrapDoesNotEndTheApp) {
  ASSERT_TRUE(shell::display_available());
  shelltest::FixtureUi ui;
  auto made = shell::make_gtk_app(ui.config());
  ASSERT_TRUE(made.has_value()) << made.error();
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window gone = 0x1fffffe;  // no client owns it
  // As the input listener's does, a handler put in place later for displays of
  // its own hands every other error to the one it replaced.
  static XErrorHandler replaced = nullptr;
  replaced = XSetErrorHandler([](Display* d, XErrorEvent* e) { return replaced(d, e); });
  for (int round = 0; round < 3; ++round) {
    XUnmapWindow(xdisplay, gone);  // fails, untrapped; its error is not read yet
    gdk_x11_display_error_trap_push(display);
    XMapWindow(xdisplay, gone);  // fails inside the trap
    XSync(xdisplay, False);      // both errors are read here
    EXPECT_EQ(gdk_x11_display_error_trap_pop(display), BadWindow);
  }
  // A trap around requests that succeed sees no error of an earlier one.
  XUnmapWindow(xdisplay, gone);
  gdk_x11_display_error_trap_push(display);
  XSync(xdisplay, False);
  EXPECT_EQ(gdk_x11_display_error_trap_pop(display), 0);
}

// The input listener puts its handler in place from a thread of its own while the
// main thread may be told an error of GDK's display at that very moment (Xlib holds
// that display while it tells an error). Neither may wait for the other.
TEST(GtkApp, AHandlerPutInPlaceOnAnotherThreadWhileAnErrorIsToldWaitsForNothing) {
  ASSERT_TRUE(shell::display_available());
  shelltest::FixtureUi ui;
  auto made = shell::make_gtk_app(ui.config());
  ASSERT_TRUE(made.has_value()) << made.error();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window gone = 0x1fffffe;  // no client owns it

  // A stuck run ends the program instead of waiting for ctest's limit.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
      std::fprintf(stderr, "the main thread and the other one wait for each other\n");
      std::_Exit(3);
    }
  });
  std::thread other([] {
    // Two handlers in turn, so each call puts a new one in place.
    const XErrorHandler first = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    for (int i = 0; i < 5000; ++i) {
      XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
      XSetErrorHandler([](Display*, XErrorEvent*) { return 1; });
    }
    XSetErrorHandler(first);
  });
  for (int i = 0; i < 5000; ++i) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(xdisplay, gone, &root, &x, &y, &width, &height, &border, &depth);  // fails
  }
  other.join();
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
}

}  // namespace
