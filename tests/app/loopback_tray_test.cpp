// The real binary on the loopback back end, onboarded so its main window starts
// hidden. There is no desktop, so the test plays its part: it sends the tray icon's
// pointer and menu events (POST /ipc/tray) and reads back what the icon and the
// popover window show (GET /ipc/tray, GET /ipc/windows), while the popover's own
// commands go through the bridge as its page would send them.
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "repos/settings.h"
#include "support/app_env.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(LoopbackTray, TheIconDrivesThePopoverAndFollowsThePause) {
  testsupport::IsolatedUserDirs dirs;
  {
    auto db = db::AppDb::open(dirs.data / config::app_config().identifier);
    ASSERT_TRUE(db) << db.error().to_string();
    ASSERT_TRUE(repos::settings::set_setting(**db, "onboarding_complete", "true"));
  }
  apptest::RunningApp app({"--backend=loopback"});
  ASSERT_TRUE(app.started());
  const std::string line = app.read_line(20s);
  auto started = apptest::parse_start_line(line);
  ASSERT_TRUE(started) << "start line: " << line;
  httplib::Client c("127.0.0.1", started->port);
  c.set_read_timeout(10, 0);
  const httplib::Headers auth{{"Authorization", "Bearer " + started->token}};

  auto get = [&](const std::string& path) {
    auto res = c.Get(path, auth);
    EXPECT_TRUE(res && res->status == 200)
        << path << ": " << (res ? res->body : httplib::to_string(res.error()));
    return res ? json::parse(res->body, nullptr, false) : json();
  };
  auto popover = [&] { return get("/ipc/windows").value("tray-popover", json()); };
  auto send = [&](const json& body) {
    auto res = c.Post("/ipc/tray", auth, body.dump(), "application/json");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
  };
  auto icon_event = [&](const char* kind, const char* button = "left") {
    send({{"id", "brimcast-tray"},
          {"event",
           {{"kind", kind},
            {"button", button},
            {"rect", {{"x", 1000}, {"y", 0}, {"width", 22}, {"height", 24}}}}}});
  };
  auto invoke = [&](const std::string& cmd, json args, const std::string& label) {
    json body = {{"cmd", cmd}, {"args", std::move(args)}, {"label", label}};
    auto res = c.Post("/ipc/invoke", auth, body.dump(), "application/json");
    return res ? json::parse(res->body, nullptr, false) : json();
  };

  // The start line comes before start-up has made the icon.
  ASSERT_TRUE(wait_for([&] {
    auto res = c.Get("/ipc/tray?id=brimcast-tray", auth);
    return res && res->status == 200;
  }));
  EXPECT_EQ(get("/ipc/tray?id=brimcast-tray")["tooltip"],
            "Brimcast \u2014 accessibility permission needed");
  EXPECT_EQ(popover(), json()) << "made on first use";

  // Hovering shows it, placed under the icon, without focus; leaving hides it.
  icon_event("enter");
  EXPECT_EQ(popover(), (json{{"visible", true}, {"focused", false}, {"position", {807, 32}}}));
  icon_event("leave");
  EXPECT_TRUE(wait_for([&] { return popover()["visible"] == false; }));

  // A click pins it with focus; the page's pointer leaving no longer hides it.
  icon_event("click");
  EXPECT_EQ(popover()["focused"], true);
  EXPECT_EQ(invoke("tray_popover_mouse_entered", json::object(), "tray-popover")["ok"], true);
  EXPECT_EQ(invoke("tray_popover_mouse_left", json::object(), "tray-popover")["ok"], true);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(popover()["visible"], true) << "a pinned popover stays";
  EXPECT_EQ(invoke("hide_tray_popover", json::object(), "tray-popover"),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(popover()["visible"], false);

  // The pause follows into the tooltip; a string is not a boolean.
  EXPECT_EQ(invoke("set_tracking_paused", {{"paused", "true"}}, "main")["ok"], false);
  EXPECT_EQ(invoke("set_tracking_paused", {{"paused", true}}, "main"),
            (json{{"ok", true}, {"value", true}}));
  EXPECT_EQ(get("/ipc/tray?id=brimcast-tray")["tooltip"], "Brimcast \u2014 tracking paused");

  // What a desktop could not send is refused, and so is a caller without the token.
  auto bad =
      c.Post("/ipc/tray", auth, json{{"id", "brimcast-tray"}, {"event", {{"kind", "wave"}}}}.dump(),
             "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  auto anonymous = c.Get("/ipc/windows");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);

  // The menu's quit ends the process with 0.
  send({{"id", "brimcast-tray"}, {"menu", "tray-quit"}});
  ASSERT_TRUE(app.wait_exit(20s));
  EXPECT_TRUE(WIFEXITED(app.exit_status()));
  EXPECT_EQ(WEXITSTATUS(app.exit_status()), 0);
}

}  // namespace
