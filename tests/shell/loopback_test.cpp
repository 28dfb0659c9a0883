// The loopback back end against a real HTTP client.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <regex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "fixture_ui.h"
#include "loopback_fixture.h"
#include "shell/backends.h"
#include "shell/process.h"
#include "support/deep_json.h"
#include "support/wait_for.h"

namespace {

using nlohmann::json;
using shelltest::LoopbackTest;

TEST_F(LoopbackTest, AnnouncesOneStartLineWithA128BitToken) {
  EXPECT_TRUE(std::regex_match(app_->token(), std::regex("[0-9a-f]{32}")));
  // The line is written once the setup hook has run; wait until it has.
  testsupport::wait_for([&] {
    std::lock_guard lock(m_);
    return !lines_.empty();
  });
  std::lock_guard lock(m_);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "Brimcast UI: http://127.0.0.1:" + std::to_string(app_->port()) +
                           "/?token=" + app_->token());
  EXPECT_EQ(app_->start_url(), lines_[0].substr(std::string("Brimcast UI: ").size()));

  auto other = shell::make_loopback_app(ui_.config(), {});
  ASSERT_TRUE(other.has_value());
  EXPECT_NE((*other)->token(), app_->token());
  EXPECT_NE((*other)->port(), app_->port());
}

TEST_F(LoopbackTest, StartUrlSetsTheCookieThatOpensThePages) {
  auto c = client();
  auto start = c.Get(("/?token=" + app_->token()).c_str());
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 302);
  EXPECT_EQ(start->get_header_value("Location"), "/index.html");
  std::string cookie = start->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("brimcast_token=" + app_->token()), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  httplib::Headers with_cookie{{"Cookie", "other=1; brimcast_token=" + app_->token()}};
  for (const char* page : {"/index.html", "/index.html?trayPopover=today", "/"}) {
    auto res = c.Get(page, with_cookie);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << page;
    // The page carries the token for the UI's Bearer header, at the top of its head.
    std::string page_text = shelltest::kIndexHtml;
    page_text.insert(page_text.find("<head>") + 6,
                     "<meta name=\"brimcast-token\" content=\"" + app_->token() + "\">");
    EXPECT_EQ(res->body, page_text);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              ui_.config().csp + "; frame-ancestors 'none'");
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
  }
  auto js = c.Get("/assets/app.js", with_cookie);
  ASSERT_TRUE(js);
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(js->body.find(app_->token()), std::string::npos);
  auto missing = c.Get("/assets/missing.js", with_cookie);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  auto wrong_start = c.Get("/?token=00000000000000000000000000000000");
  ASSERT_TRUE(wrong_start);
  EXPECT_EQ(wrong_start->status, 401);
  EXPECT_FALSE(wrong_start->has_header("Set-Cookie"));
}

TEST_F(LoopbackTest, EveryRequestNeedsTheTokenAndALoopbackHost) {
  auto c = client();
  std::string body = json{{"cmd", "echo"}}.dump();
  std::string port = std::to_string(app_->port());
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  std::vector<Case> cases = {
      {"no token", {}, 401},
      {"wrong bearer", {{"Authorization", "Bearer " + std::string(32, 'a')}}, 401},
      {"token as a cookie of another name", {{"Cookie", "token=" + app_->token()}}, 401},
      {"basic auth", {{"Authorization", "Basic " + app_->token()}}, 401},
      {"foreign host",
       {{"Authorization", "Bearer " + app_->token()}, {"Host", "evil.example:" + port}},
       403},
      {"right host, other port",
       {{"Authorization", "Bearer " + app_->token()}, {"Host", "127.0.0.1:1"}},
       403},
      {"host without port",
       {{"Authorization", "Bearer " + app_->token()}, {"Host", "localhost"}},
       403},
      {"localhost",
       {{"Authorization", "Bearer " + app_->token()}, {"Host", "localhost:" + port}},
       200},
      // Another page on 127.0.0.1 is the same site and gets the cookie too.
      {"cookie alone", {{"Cookie", "brimcast_token=" + app_->token()}}, 401},
  };
  for (const auto& k : cases) {
    auto res = c.Post("/ipc/invoke", k.headers, body, "application/json");
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << k.what;
  }
  auto page = c.Get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 401);
  auto events = c.Get("/ipc/events?label=main", {{"Host", "evil.example:" + port}});
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 403);
  auto preflight = c.Options("/ipc/invoke", {{"Origin", "http://evil.example"},
                                             {"Access-Control-Request-Method", "POST"}});
  ASSERT_TRUE(preflight);
  EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
}

// What another local page can send: the cookie comes along (same site), a
// no-cors fetch or a form can only use a simple content type, and the browser
// names the page's origin.
TEST_F(LoopbackTest, InvokeRefusesWhatAnotherLocalPageCanSend) {
  auto c = client();
  std::string body = json{{"cmd", "echo"}}.dump();
  std::string own = "http://127.0.0.1:" + std::to_string(app_->port());
  std::string cookie = "brimcast_token=" + app_->token();
  std::string bearer = "Bearer " + app_->token();
  struct Case {
    const char* what;
    httplib::Headers headers;
    const char* content_type;
    int status;
  };
  std::vector<Case> cases = {
      {"no-cors fetch with the cookie",
       {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}, {"Sec-Fetch-Site", "same-site"}},
       "text/plain;charset=UTF-8",
       401},
      {"form post with the cookie", {{"Cookie", cookie}}, "application/x-www-form-urlencoded", 401},
      {"bearer with text/plain", {{"Authorization", bearer}}, "text/plain", 415},
      {"bearer with a form type",
       {{"Authorization", bearer}},
       "application/x-www-form-urlencoded",
       415},
      {"bearer with a json look-alike", {{"Authorization", bearer}}, "application/jsonx", 415},
      {"other port as Origin",
       {{"Authorization", bearer}, {"Origin", "http://127.0.0.1:1"}},
       "application/json",
       403},
      {"opaque Origin", {{"Authorization", bearer}, {"Origin", "null"}}, "application/json", 403},
      {"localhost Origin on a 127.0.0.1 Host",
       {{"Authorization", bearer}, {"Origin", "http://localhost:" + std::to_string(app_->port())}},
       "application/json",
       403},
      {"same site, other origin",
       {{"Authorization", bearer}, {"Sec-Fetch-Site", "same-site"}},
       "application/json",
       403},
      {"cross site",
       {{"Authorization", bearer}, {"Sec-Fetch-Site", "cross-site"}},
       "application/json",
       403},
      {"own page",
       {{"Authorization", bearer}, {"Origin", own}, {"Sec-Fetch-Site", "same-origin"}},
       "application/json",
       200},
      {"own page with a charset",
       {{"Authorization", bearer}},
       "Application/JSON; charset=utf-8",
       200},
      {"a client that is no browser", {{"Authorization", bearer}}, "application/json", 200},
  };
  for (const auto& k : cases) {
    auto res = c.Post("/ipc/invoke", k.headers, body, k.content_type);
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << k.what;
  }
}

TEST_F(LoopbackTest, OversizedBodiesAreRefusedAndTheServerCarriesOn) {
  auto c = client();
  std::string big = json{{"cmd", "echo"}, {"args", {{"pad", std::string(2 << 20, 'x')}}}}.dump();
  auto res = c.Post("/ipc/invoke", bearer(), big, "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  std::string fits = json{{"cmd", "echo"}, {"args", {{"pad", std::string(512 << 10, 'x')}}}}.dump();
  auto ok = c.Post("/ipc/invoke", bearer(), fits, "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_TRUE(invoke({{"cmd", "echo"}})["ok"]);
}

TEST_F(LoopbackTest, InvokeAnswersThroughTheMainThread) {
  auto echo = invoke({{"cmd", "echo"}, {"args", {{"x", 1}}}, {"label", "tray-popover"}});
  EXPECT_EQ(echo,
            (json{{"ok", true},
                  {"value", {{"args", {{"x", 1}}}, {"label", "tray-popover"}, {"main", true}}}}));
  EXPECT_EQ(invoke({{"cmd", "echo"}})["value"]["label"], "main");
  EXPECT_EQ(invoke({{"cmd", "fails"}}), (json{{"ok", false}, {"error", "it failed"}}));
  EXPECT_EQ(invoke({{"cmd", "nope"}}), (json{{"ok", false}, {"error", "Command nope not found"}}));
  EXPECT_EQ(invoke({{"cmd", "plugin:app|version"}}), (json{{"ok", true}, {"value", "0.1.1"}}));
  EXPECT_EQ(invoke({{"cmd", "plugin:fs|read_file"}})["error"], "plugin:fs|read_file not allowed");
  EXPECT_TRUE(invoke({{"cmd", "plugin:window|start_dragging"}})["ok"]);

  EXPECT_FALSE(invoke({{"args", json::object()}}, 400)["ok"]);
  EXPECT_FALSE(invoke({{"cmd", "echo"}, {"args", json::array()}}, 400)["ok"]);
  auto c = client();
  // Records keep the key order they were built in.
  auto ordered = c.Post("/ipc/invoke", bearer(), R"({"cmd":"ordered"})", "application/json");
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->body, R"({"ok":true,"value":{"zeta":1,"alpha":2}})");
  auto garbage = c.Post("/ipc/invoke", bearer(), "{not json", "application/json");
  ASSERT_TRUE(garbage);
  EXPECT_EQ(garbage->status, 400);
}

// An invoke body is outside JSON: an argument nested past 64 levels reaches the
// command left out under its key (the app's commands refuse it by name); too
// deep anywhere else, the body is refused. No depth takes the server down.
TEST_F(LoopbackTest, InvokeBodiesNestedTooDeepAreRefused) {
  using testsupport::nested_arrays;
  auto with_arg = [](const std::string& a) {
    return R"({"cmd":"types","args":{"n":1,"a":)" + a + "}}";
  };
  const std::string refused =
      R"({"ok":false,"error":"invalid request body: nested deeper than 64 levels"})";
  const std::string left_out = R"({"ok":true,"value":{"a":"discarded","n":"number"}})";
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"64 levels", with_arg(nested_arrays(62)), 200,
       R"({"ok":true,"value":{"a":"array","n":"number"}})"},
      {"65 levels", with_arg(nested_arrays(63)), 200, left_out},
      {"100,000 levels", with_arg(nested_arrays(100'000)), 200, left_out},
      {"65 levels outside the arguments", R"({"cmd":"types","label":)" + nested_arrays(64) + "}",
       400, refused},
      {"1 MiB of [", testsupport::mebibyte_of_brackets(), 400, refused},
  };
  auto c = client();
  for (const auto& k : cases) {
    auto res = c.Post("/ipc/invoke", bearer(), k.body, "application/json");
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what;
    EXPECT_EQ(res->body, k.answer) << k.what;
  }
  EXPECT_TRUE(invoke({{"cmd", "echo"}})["ok"]);
}

TEST_F(LoopbackTest, ExitRequestedFromACommandEndsRun) {
  EXPECT_TRUE(invoke({{"cmd", "quit"}})["ok"]);
  runner_.join();
  EXPECT_EQ(outcome_.exit_code, 4);
  EXPECT_FALSE(outcome_.setup_error.has_value());
}

// Reads one SSE stream on a thread of its own, collecting whole frames.
class EventReader {
 public:
  EventReader(int port, std::string token, std::string label)
      : thread_([this, port, token, label] {
          httplib::Client c("127.0.0.1", port);
          c.set_read_timeout(std::chrono::seconds(20));
          c.Get(("/ipc/events?label=" + label).c_str(), {{"Cookie", "brimcast_token=" + token}},
                [this](const httplib::Response& res) {
                  std::lock_guard lock(m_);
                  status_ = res.status;
                  type_ = res.get_header_value("Content-Type");
                  changed_.notify_all();
                  return true;
                },
                [this](const char* data, size_t len) {
                  std::lock_guard lock(m_);
                  text_.append(data, len);
                  changed_.notify_all();
                  return !stop_;
                });
          std::lock_guard lock(m_);
          ended_ = true;
          changed_.notify_all();
        }) {}
  ~EventReader() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  bool wait_for(const std::string& needle) {
    return wait_until([&] { return text_.find(needle) != std::string::npos; });
  }
  // True once the server has taken the stream (its head came) or the stream
  // is over: either way the server has counted it among its streams.
  bool wait_until_taken() {
    return wait_until([&] { return status_ != 0 || ended_; });
  }
  std::string text() {
    std::lock_guard lock(m_);
    return text_;
  }
  int status() {
    std::lock_guard lock(m_);
    return status_;
  }
  std::string type() {
    std::lock_guard lock(m_);
    return type_;
  }

 private:
  // Waits generously (a busy machine runs many of these at once).
  template <typename Done>
  bool wait_until(Done done) {
    std::unique_lock lock(m_);
    return changed_.wait_for(lock, std::chrono::seconds(20), done);
  }

  std::mutex m_;
  std::condition_variable changed_;
  std::string text_;
  int status_ = 0;
  std::string type_;
  bool stop_ = false;
  bool ended_ = false;
  std::thread thread_;
};

TEST_F(LoopbackTest, EventsReachTheirWindowsOverServerSentEvents) {
  EventReader main(app_->port(), app_->token(), "main");
  EventReader popover(app_->port(), app_->token(), "tray-popover");
  ASSERT_TRUE(main.wait_for("retry:"));
  ASSERT_TRUE(popover.wait_for("retry:"));
  EXPECT_EQ(main.status(), 200);
  EXPECT_EQ(main.type(), "text/event-stream");

  ASSERT_TRUE(app_->emit_to("main", "app://navigate", json{{"route", "settings"}}));
  ASSERT_TRUE(app_->emit_to("main", "app://ordered", nlohmann::ordered_json{{"b", 1}, {"a", 2}}));
  ASSERT_TRUE(app_->emit("app://main-window-hidden", nullptr));
  ASSERT_TRUE(app_->emit_to("tray-popover", "app://popover-only", json{{"x", "ü\n"}}));
  EXPECT_FALSE(app_->emit("bad\nname", 1));

  ASSERT_TRUE(main.wait_for("event: app://main-window-hidden\ndata: null\n\n"));
  ASSERT_TRUE(popover.wait_for("event: app://popover-only\n"));
  EXPECT_NE(main.text().find("event: app://navigate\ndata: {\"route\":\"settings\"}\n\n"),
            std::string::npos);
  EXPECT_LT(main.text().find("app://navigate"), main.text().find("app://main-window-hidden"));
  EXPECT_NE(main.text().find("event: app://ordered\ndata: {\"b\":1,\"a\":2}\n\n"),
            std::string::npos);
  EXPECT_EQ(main.text().find("app://popover-only"), std::string::npos);
  EXPECT_EQ(popover.text().find("app://navigate"), std::string::npos);
  EXPECT_NE(popover.text().find("event: app://main-window-hidden\n"), std::string::npos);
  EXPECT_NE(popover.text().find("data: {\"x\":\"ü\\n\"}\n\n"), std::string::npos);

  // Shutting the app down ends the open streams.
  app_->request_exit(0);
  runner_.join();
  app_.reset();
}

// However many streams a client opens, an invoke still gets an answer and
// the newest streams still get events.
TEST_F(LoopbackTest, ManyOpenStreamsLeaveInvokesAnswerable) {
  std::vector<std::unique_ptr<EventReader>> readers;
  for (int i = 0; i < 40; ++i) {
    readers.push_back(std::make_unique<EventReader>(app_->port(), app_->token(), "main"));
  }
  // Every one of them is in before the newest opens, or a slow reader's
  // thread could come later and push the newest out as the oldest.
  for (auto& r : readers) {
    ASSERT_TRUE(r->wait_until_taken());
  }
  auto res =
      client().Post("/ipc/invoke", bearer(), json{{"cmd", "echo"}}.dump(), "application/json");
  ASSERT_TRUE(res) << "no answer while the streams are open";
  EXPECT_EQ(res->status, 200);

  EventReader newest(app_->port(), app_->token(), "main");
  ASSERT_TRUE(newest.wait_for("retry:"));
  ASSERT_TRUE(app_->emit("app://ping", 1));
  EXPECT_TRUE(newest.wait_for("event: app://ping\n"));

  // A stream asked for from another origin is refused.
  auto c = client();
  auto foreign = c.Get("/ipc/events?label=main", {{"Cookie", "brimcast_token=" + app_->token()},
                                                  {"Origin", "http://127.0.0.1:1"}});
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);

  app_->request_exit(0);
  runner_.join();
  app_.reset();
}

TEST(LoopbackStart, TheStartLineComesOnlyAfterASuccessfulSetup) {
  shelltest::FixtureUi ui;
  for (bool setup_fails : {true, false}) {
    std::vector<std::string> lines;
    shell::LoopbackOptions options;
    options.announce = [&lines](const std::string& line) { lines.push_back(line); };
    auto app = shell::make_loopback_app(ui.config(), options);
    ASSERT_TRUE(app.has_value());
    bool announced_during_setup = true;
    auto outcome = (*app)->run([&](shell::App& a) {
      announced_during_setup = !lines.empty();
      if (setup_fails) {
        return shell::Status::error("disk full");
      }
      a.post_to_main([&a] { a.request_exit(0); });
      return shell::Status::ok();
    });
    EXPECT_FALSE(announced_during_setup) << setup_fails;
    EXPECT_EQ(outcome.setup_error.has_value(), setup_fails);
    EXPECT_EQ(lines.size(), setup_fails ? 0u : 1u);
  }
}

TEST_F(LoopbackTest, WindowsKeepTheirState) {
  // "main" comes from the setup hook.
  std::shared_ptr<shell::Window> main;
  testsupport::wait_for([&] { return (main = app_->get_window("main")) != nullptr; });
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(*main->is_visible());
  EXPECT_TRUE(main->hide());
  EXPECT_FALSE(*main->is_visible());
  shell::WindowOptions again;
  again.label = "main";
  EXPECT_FALSE(app_->create_window(again).has_value());
  EXPECT_TRUE(main->close());
  EXPECT_EQ(app_->get_window("main"), nullptr);
  EXPECT_FALSE(main->show());
}

}  // namespace

namespace {

// A restart shuts the app down and runs the same executable again with the
// configured arguments; here the test program itself, told to run no tests
// and to write its report where the parent can see it.
TEST(LoopbackRestart, RestartExecsTheSameExecutableWithItsArguments) {
  namespace fs = std::filesystem;
  fs::path report =
      fs::temp_directory_path() / ("brimcast-restart-" + std::to_string(::getpid()) + ".json");
  fs::remove(report);
  auto exe = shell::current_executable_path();
  ASSERT_TRUE(exe.has_value());

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    shelltest::FixtureUi ui;
    shell::ShellConfig config = ui.config();
    config.argv = {exe->string(), "--gtest_filter=-*", "--gtest_output=json:" + report.string()};
    shell::LoopbackOptions quiet;
    quiet.announce = [](const std::string&) {};
    auto app = shell::make_loopback_app(config, quiet);
    if (!app) {
      ::_exit(3);
    }
    (*app)->run([](shell::App& a) {
      a.post_to_main([&a] { a.request_restart(); });
      return shell::Status::ok();
    });
    ::_exit(4);  // only reached when the exec failed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(report));
  fs::remove(report);
}

}  // namespace

namespace {

// No desktop shows the icon: the back end's client plays the tray host (it sends
// the icon's events), so the icon counts as docked and the app keeps its state.
TEST(LoopbackTray, TheClientDocksTheIconAndItKeepsItsState) {
  shelltest::FixtureUi ui;
  auto app = shell::make_loopback_app(ui.config(), {});
  ASSERT_TRUE(app.has_value());
  shell::TrayOptions options;
  options.id = "brimcast-tray";
  auto tray = (*app)->create_tray(options);
  ASSERT_TRUE(tray.has_value());
  EXPECT_TRUE((*tray)->docked());
  EXPECT_TRUE((*tray)->set_tooltip("Brimcast — tracking active"));
  EXPECT_EQ((*app)->tray_by_id("brimcast-tray"), *tray);
  EXPECT_FALSE((*app)->create_tray(options).has_value());
}

}  // namespace
