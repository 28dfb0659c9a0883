// The test double and the shell's own command routing (shared by all back ends).
#include "shell/testing/test_app.h"

#include <gtest/gtest.h>

#include <thread>

#include "fixture_ui.h"

namespace {

using nlohmann::json;
using shell::testing::EmittedEvent;
using shell::testing::Op;
using shell::testing::TestApp;

struct Counter {
  int n = 0;
};

class TestAppTest : public ::testing::Test {
 protected:
  shelltest::FixtureUi ui;
  TestApp app{ui.config()};
};

TEST_F(TestAppTest, RecordsWindowsAndTheirOperations) {
  shell::WindowOptions main;
  main.label = "main";
  main.visible = false;
  ASSERT_TRUE(app.create_window(main).has_value());

  auto again = app.create_window(main);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "a window labelled main already exists");

  auto w = app.get_window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(*w->is_visible());
  EXPECT_TRUE(w->show());
  EXPECT_TRUE(w->set_focus());
  EXPECT_TRUE(w->set_position(807, 32));
  EXPECT_TRUE(*w->is_visible());
  EXPECT_TRUE(w->hide());
  EXPECT_EQ(app.get_window("tray-popover"), nullptr);

  EXPECT_EQ(app.operations(), (std::vector<std::string>{"create main", "show main", "focus main",
                                                        "position main 807,32", "hide main"}));
  auto state = app.window_state("main");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->position, std::make_pair(807, 32));
  EXPECT_FALSE(state->visible);

  EXPECT_TRUE(w->close());
  EXPECT_EQ(app.get_window("main"), nullptr);
  EXPECT_EQ(w->show().message(), "window main was closed");
}

TEST_F(TestAppTest, ScriptedFailuresHitTheNamedOperationOnly) {
  shell::WindowOptions o;
  o.label = "main";
  ASSERT_TRUE(app.create_window(o).has_value());
  auto w = app.get_window("main");

  app.fail(Op::Show, "show refused", "main");
  app.fail(Op::IsVisible, "no visibility", "other");
  EXPECT_EQ(w->show().message(), "show refused");
  EXPECT_TRUE(w->show());  // only once
  EXPECT_TRUE(w->is_visible().has_value());

  app.fail(Op::Emit, "emit refused", {}, -1);
  EXPECT_FALSE(app.emit("a", nullptr));
  EXPECT_FALSE(app.emit("b", nullptr));
  EXPECT_TRUE(app.emit_to("main", "c", 1));
  app.clear_failures();
  EXPECT_TRUE(app.emit("d", json{{"x", 1}}));

  EXPECT_EQ(app.events(),
            (std::vector<EmittedEvent>{{"main", "c", 1}, {std::nullopt, "d", json{{"x", 1}}}}));

  app.fail(Op::CreateWindow, "no windows today");
  shell::WindowOptions p;
  p.label = "tray-popover";
  EXPECT_EQ(app.create_window(p).error(), "no windows today");
}

TEST_F(TestAppTest, CloseRequestGoesThroughTheWindowEventHandler) {
  std::vector<shell::WindowEvent> seen;
  app.set_window_event_handler([&](const shell::WindowEvent& e) {
    seen.push_back(e);
    return e.label == "main" ? shell::EventResponse::PreventDefault : shell::EventResponse::Default;
  });
  for (const char* label : {"main", "tray-popover"}) {
    shell::WindowOptions o;
    o.label = label;
    ASSERT_TRUE(app.create_window(o).has_value());
  }
  EXPECT_TRUE(app.request_close("main"));
  EXPECT_NE(app.get_window("main"), nullptr);
  EXPECT_FALSE(app.request_close("tray-popover"));
  EXPECT_EQ(app.get_window("tray-popover"), nullptr);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].kind, shell::WindowEventKind::Destroyed);
}

TEST_F(TestAppTest, CommandsReachTheHandlerUnlessDeclined) {
  app.set_command_handler([](const shell::Invocation& inv, shell::Reply reply) {
    if (inv.cmd == "echo") {
      reply.ok(json{{"args", inv.args}, {"label", inv.label}});
      return true;
    }
    if (inv.cmd == "fails") {
      reply.error("it failed");
      return true;
    }
    return false;
  });
  auto echo = app.invoke("echo", json{{"a", 1}}, "tray-popover");
  ASSERT_TRUE(echo.ok);
  EXPECT_EQ(echo.value, (json{{"args", {{"a", 1}}}, {"label", "tray-popover"}}));

  auto failed = app.invoke("fails");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "it failed");

  auto unknown = app.invoke("Echo");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "Command Echo not found");
}

TEST_F(TestAppTest, AsynchronousCommandsAnswerFromAnotherThread) {
  app.set_command_handler([this](const shell::Invocation&, shell::Reply reply) {
    std::thread([this, reply] {
      // Answer from the worker, then post a follow-up to the main thread.
      reply.ok("done");
      app.post_to_main([] {});
    }).detach();
    return true;
  });
  auto r = app.invoke("slow");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, "done");
}

TEST_F(TestAppTest, AReplyAnswersOnceAndADroppedOneAnswersAnError) {
  std::vector<shell::ReplyValue> got;
  {
    shell::Reply r([&](shell::ReplyValue v) { got.push_back(std::move(v)); });
    r.ok(1);
    r.error("late");
    r.ok(2);
  }
  {
    shell::Reply dropped([&](shell::ReplyValue v) { got.push_back(std::move(v)); });
    shell::Reply copy = dropped;
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].ok);
  EXPECT_EQ(got[0].value, 1);
  EXPECT_FALSE(got[1].ok);
  EXPECT_EQ(got[1].error, "command was dropped without a reply");

  // A handler that keeps nothing and answers nothing still ends the call.
  app.set_command_handler([](const shell::Invocation&, shell::Reply) { return true; });
  auto r = app.invoke("forgets");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "command was dropped without a reply");
}

TEST_F(TestAppTest, ShellCommandsAreAnsweredOnlyWhenPermitted) {
  bool app_handler_called = false;
  app.set_command_handler([&](const shell::Invocation&, shell::Reply) {
    app_handler_called = true;
    return false;
  });
  shell::WindowOptions o;
  o.label = "main";
  ASSERT_TRUE(app.create_window(o).has_value());

  auto version = app.invoke("plugin:app|version");
  ASSERT_TRUE(version.ok);
  EXPECT_EQ(version.value, "0.1.1");

  EXPECT_TRUE(app.invoke("plugin:event|listen", json{{"event", "app://navigate"}}).ok);
  EXPECT_TRUE(app.invoke("plugin:event|unlisten").ok);

  EXPECT_TRUE(app.invoke("plugin:window|start_dragging", {}, "main").ok);
  EXPECT_EQ(app.start_dragging_requests("main"), 1);
  EXPECT_EQ(app.invoke("plugin:window|start_dragging", {}, "gone").error, "window gone not found");

  // Not in the permitted list.
  auto fs = app.invoke("plugin:fs|read_text_file", json{{"path", "/etc/passwd"}});
  EXPECT_FALSE(fs.ok);
  EXPECT_EQ(fs.error, "plugin:fs|read_text_file not allowed");
  EXPECT_EQ(app.invoke("plugin:app|name").error, "plugin:app|name not allowed");
  // Permitted, but nothing provides it yet.
  EXPECT_EQ(app.invoke("plugin:updater|check").error, "plugin:updater|check is not available");
  EXPECT_FALSE(app_handler_called);

  // A registered shell command takes over.
  app.register_plugin_command("plugin:updater|check", [](const shell::Invocation&, shell::Reply r) {
    r.ok(json{{"available", false}});
    return true;
  });
  EXPECT_EQ(app.invoke("plugin:updater|check").value, (json{{"available", false}}));

  auto emitted = app.invoke("plugin:event|emit", json{{"event", "ui://x"}, {"payload", 3}});
  ASSERT_TRUE(emitted.ok);
  EXPECT_EQ(app.events().back(), (EmittedEvent{std::nullopt, "ui://x", 3}));
}

TEST_F(TestAppTest, RunRunsSetupThenPostedTasksAndReportsExitAndRestart) {
  auto outcome = app.run([](shell::App& a) {
    a.manage(std::make_shared<Counter>());
    a.post_to_main([&a] { a.state<Counter>()->n = 7; });
    a.request_exit(3);
    return shell::Status::ok();
  });
  EXPECT_FALSE(outcome.setup_error.has_value());
  EXPECT_EQ(outcome.exit_code, 3);
  EXPECT_EQ(app.state<Counter>()->n, 7);
  EXPECT_FALSE(app.manage(std::make_shared<Counter>()));  // one per type
  EXPECT_EQ(app.state<std::string>(), nullptr);
  EXPECT_EQ(app.exit_requests(), std::vector<int>{3});

  EXPECT_TRUE(app.invoke("plugin:process|restart").ok);
  EXPECT_EQ(app.restart_requests(), 1);
}

TEST_F(TestAppTest, FailingSetupIsReportedWithItsText) {
  auto outcome = app.run([](shell::App&) { return shell::Status::error("disk full"); });
  ASSERT_TRUE(outcome.setup_error.has_value());
  EXPECT_EQ(*outcome.setup_error, "disk full");
  EXPECT_EQ(shell::setup_failure_text(*outcome.setup_error),
            "Failed to setup app: error encountered during setup hook: disk full");
}

TEST_F(TestAppTest, SecondLaunchReachesTheActivationCallback) {
  EXPECT_FALSE(app.simulate_second_launch({"brimcast"}, "/tmp"));
  std::vector<std::string> got_args;
  std::string got_cwd;
  app.use_single_instance(nullptr, [&](std::vector<std::string> args, std::string cwd) {
    got_args = std::move(args);
    got_cwd = std::move(cwd);
  });
  EXPECT_TRUE(app.simulate_second_launch({"brimcast", "--x"}, "/home/u"));
  EXPECT_EQ(got_args, (std::vector<std::string>{"brimcast", "--x"}));
  EXPECT_EQ(got_cwd, "/home/u");
}

}  // namespace

namespace {

TEST(TestAppTray, RecordsTheIconAndDeliversItsEvents) {
  shell::testing::TestApp app;
  std::vector<shell::TrayEvent> events;
  std::vector<std::string> menu;
  shell::TrayOptions options;
  options.id = "brimcast-tray";
  options.tooltip = "Brimcast — tracking active";
  options.menu = {{"tray-open-dashboard", "Open dashboard"}, {"", "", true}, {"tray-quit", "Quit"}};
  options.menu_on_left_click = false;
  options.on_event = [&](const shell::TrayEvent& e) { events.push_back(e); };
  options.on_menu = [&](const std::string& id) { menu.push_back(id); };
  auto tray = app.create_tray(options);
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(app.create_tray(options).error(), "a tray icon with id brimcast-tray already exists");
  EXPECT_EQ(app.tray_by_id("brimcast-tray"), *tray);
  EXPECT_EQ(app.tray_by_id("other"), nullptr);

  EXPECT_TRUE((*tray)->set_tooltip("Brimcast — tracking paused"));
  EXPECT_TRUE((*tray)->set_icon(shell::TrayIcon{"png", true}));
  app.fail(Op::SetTooltip, "tooltip refused");
  EXPECT_EQ((*tray)->set_tooltip("x").message(), "tooltip refused");

  auto state = app.tray_state("brimcast-tray");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->tooltip, "Brimcast — tracking paused");
  EXPECT_EQ(state->icon, (shell::TrayIcon{"png", true}));
  EXPECT_EQ(state->icon_sets, 1);
  EXPECT_FALSE(state->options.menu_on_left_click);
  EXPECT_EQ(state->options.menu.size(), 3u);

  shell::TrayEvent click{shell::TrayEventKind::Click,
                         shell::MouseButton::Left,
                         shell::ButtonState::Up,
                         {1000, 0, 22, 24}};
  EXPECT_TRUE(app.send_tray_event("brimcast-tray", click));
  EXPECT_TRUE(app.send_tray_menu("brimcast-tray", "tray-quit"));
  EXPECT_FALSE(app.send_tray_menu("nope", "tray-quit"));
  EXPECT_EQ(events, std::vector<shell::TrayEvent>{click});
  EXPECT_EQ(menu, std::vector<std::string>{"tray-quit"});
  EXPECT_EQ(app.operations(),
            (std::vector<std::string>{"tray brimcast-tray",
                                      "tooltip brimcast-tray Brimcast — tracking paused",
                                      "icon brimcast-tray"}));
}

}  // namespace
