#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using commands::CommandResult;
using commands::Dispatcher;
using commands::Json;

struct Answers {
  std::vector<CommandResult> got;
  commands::Respond respond() {
    return [this](CommandResult r) { got.push_back(std::move(r)); };
  }
};

TEST(Dispatcher, UnknownNamesAreRejectedWithoutRunningAnything) {
  int runs = 0;
  Dispatcher d({commands::sync_command("get_settings",
                                       [&](const commands::Call&) -> CommandResult {
                                         ++runs;
                                         return Json::object();
                                       })},
               nullptr);
  for (const char* name : {"nope", "Get_settings", "get_settings ", ""}) {
    Answers a;
    d.dispatch(name, Json::object(), "main", a.respond());
    ASSERT_EQ(a.got.size(), 1u) << name;
    ASSERT_FALSE(a.got[0]);
    EXPECT_EQ(a.got[0].error(), std::string("Command ") + name + " not found");
  }
  EXPECT_EQ(runs, 0);
}

TEST(Dispatcher, SyncCommandsAnswerBeforeDispatchReturns) {
  Dispatcher d({commands::sync_command("echo",
                                       [](const commands::Call& c) -> CommandResult {
                                         return Json{{"args", c.args}, {"label", c.label}};
                                       })},
               [](std::function<void()>) { FAIL() << "sync command spawned"; });
  Answers a;
  d.dispatch("echo", Json{{"x", 1}}, "tray-popover", a.respond());
  ASSERT_EQ(a.got.size(), 1u);
  ASSERT_TRUE(a.got[0]);
  EXPECT_EQ(*a.got[0], (Json{{"args", {{"x", 1}}}, {"label", "tray-popover"}}));
}

TEST(Dispatcher, AsyncCommandsRunOffTheCallingThread) {
  std::vector<std::function<void()>> queued;
  std::thread::id ran_on;
  Dispatcher d({commands::async_command("export_data",
                                        [&](const commands::Call&) -> CommandResult {
                                          ran_on = std::this_thread::get_id();
                                          return Json("done");
                                        })},
               [&](std::function<void()> task) { queued.push_back(std::move(task)); });
  Answers a;
  d.dispatch("export_data", Json::object(), "main", a.respond());
  EXPECT_TRUE(a.got.empty());
  ASSERT_EQ(queued.size(), 1u);
  std::thread worker([&] { queued[0](); });
  worker.join();
  queued.clear();
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_EQ(*a.got[0], Json("done"));
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(Dispatcher, EveryCallIsAnsweredExactlyOnce) {
  commands::ReplyPtr kept;
  Dispatcher d(
      {
          commands::Command{"twice", commands::Mode::kSync,
                            [](const commands::Call& c) {
                              c.reply->ok(1);
                              c.reply->fail("second");
                            }},
          commands::Command{"never", commands::Mode::kSync, [](const commands::Call&) {}},
          commands::Command{"later", commands::Mode::kSync,
                            [&](const commands::Call& c) { kept = c.reply; }},
          commands::sync_command(
              "throws",
              [](const commands::Call&) -> CommandResult { throw std::runtime_error("boom"); }),
      },
      nullptr);
  Answers twice, never, later, throws;
  d.dispatch("twice", Json::object(), "main", twice.respond());
  d.dispatch("never", Json::object(), "main", never.respond());
  d.dispatch("later", Json::object(), "main", later.respond());
  d.dispatch("throws", Json::object(), "main", throws.respond());
  ASSERT_EQ(twice.got.size(), 1u);
  EXPECT_EQ(*twice.got[0], Json(1));
  ASSERT_EQ(never.got.size(), 1u);
  EXPECT_EQ(never.got[0].error(), "command never ended without an answer");
  EXPECT_TRUE(later.got.empty());
  kept->ok(nullptr);
  kept.reset();
  ASSERT_EQ(later.got.size(), 1u);
  EXPECT_TRUE(later.got[0]);
  ASSERT_EQ(throws.got.size(), 1u);
  EXPECT_EQ(throws.got[0].error(), "boom");
}

}  // namespace
